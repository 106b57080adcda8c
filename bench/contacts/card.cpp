// contacts-bench-card <kind> <file>: writes one large card of a shape that
// once cost the reader time growing with the square of its size.
//   qp         a 2.1 card whose 1 MB note is quoted-printable, cut by soft
//              breaks into lines of 76 characters as encoders write them
//   qp-quote   the same note with an unclosed quote in its parameters, so
//              that the value separator is never found
//   grouped    a card of 20,000 grouped phone numbers (item1.TEL ...), each
//              with its own label line, as address-book exports write them
// Every card is named "Bench Card", so that a search for "bench" finds it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string note(const char* parameters) {
  std::string out = std::string("NOTE;") + parameters + ":";
  const std::string chunk = "Meeting notes=0D=0A=C3=9Cbersicht: Stra=C3=9Fe 1, Raum 2 =3D Ecke=20";
  while (out.size() < (1u << 20)) {
    out += chunk;
    out += "=\r\n";
  }
  return out + "end\r\n";
}

std::string card(const std::string& kind) {
  std::string out = "BEGIN:VCARD\r\n";
  if (kind == "qp" || kind == "qp-quote") {
    out += "VERSION:2.1\r\nN:Card;Bench;;;\r\nFN:Bench Card\r\n";
    out += note(kind == "qp" ? "ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8"
                             : "ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8;X-NOTE=\"unclosed");
  } else if (kind == "grouped") {
    out += "VERSION:3.0\r\nN:Card;Bench;;;\r\nFN:Bench Card\r\n";
    char line[128];
    for (int i = 1; i <= 20000; ++i) {
      std::snprintf(line, sizeof line, "item%d.TEL;type=pref:+1 (555) %03d-%04d\r\nitem%d.X-ABLabel:Line %d\r\n", i,
                    i / 10000, i % 10000, i, i);
      out += line;
    }
  } else {
    return {};
  }
  return out + "END:VCARD\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string text = argc == 3 ? card(argv[1]) : std::string();
  if (text.empty()) {
    std::fprintf(stderr, "usage: contacts-bench-card qp|qp-quote|grouped <file>\n");
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::fprintf(stderr, "contacts-bench-card: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
