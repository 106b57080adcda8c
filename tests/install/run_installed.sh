# Sourced by the install tests: run_installed <helper> <build dir> checks that
# an installed helper answers like the tested one on the demo home.
run_installed() {
  local helper=$1 build=$2
  local home
  home=$(mktemp -d "${TMPDIR:-/tmp}/tembro-install-home-XXXXXX")
  "$build/tembro-demo-home" "$home"
  local failed=0 answer expected
  # One question per store: the address book, the calendars, the Messages
  # database, and a bad argument.
  local -a questions=(
    'contacts-search' '{"query":"anna"}' '"name":"Anna Berg"'
    'calendar-list' '{"from":0,"to":4102444800000,"limit":2}' '"ok":true,"events":[{'
    'messages-chats' '{"limit":1}' '"displayName":"Weekend trip"'
    'info' '[]' '{"ok":false,"code":"invalid","message":"arguments must be a JSON object"}'
  )
  for ((i = 0; i < ${#questions[@]}; i += 3)); do
    local cmd=${questions[i]} json=${questions[i + 1]} want=${questions[i + 2]}
    answer=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" TZ=UTC "$helper" "$cmd" "$json" 2>&1)
    expected=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" TZ=UTC "$build/tembro-helper" "$cmd" "$json" 2>&1)
    if [[ "$answer" != *"$want"* ]]; then
      echo "$cmd $json: expected $want in the answer, got: $answer"; failed=1
    elif [ "$answer" != "$expected" ]; then
      echo "$cmd $json: the installed helper answered"; echo "  $answer"
      echo "the built one"; echo "  $expected"; failed=1
    fi
  done
  rm -rf "$home"
  return $failed
}

# stripped_and_hardened <binary>: no symbol table, no debugging information,
# position-independent, read-only relocations bound at start.
stripped_and_hardened() {
  local bin=$1 failed=0
  if readelf -SW "$bin" | grep -qE '\] \.(symtab|debug_info) '; then
    echo "$bin is not stripped"; failed=1
  fi
  readelf -lW "$bin" | grep -q GNU_RELRO || { echo "$bin has no RELRO segment"; failed=1; }
  readelf -dW "$bin" | grep -qE 'FLAGS_1.*\bNOW\b.*\bPIE\b' || { echo "$bin is not PIE with immediate binding"; failed=1; }
  return $failed
}

# stripped_objects <folder>: the objects the helper loads (the calendar store,
# the converters and SQLite) are there, stripped, with read-only relocations bound at load and
# no relocation of their code; nothing but their entry points is exported.
stripped_objects() {
  local folder=$1 failed=0 obj
  for obj in tembro-calendar.so tembro-charset.so tembro-sqlite.so; do
    [ -f "$folder/$obj" ] || { echo "no $obj in $folder"; failed=1; }
  done
  [ $failed -eq 0 ] || return 1
  for obj in "$folder"/*.so; do
    if readelf -SW "$obj" | grep -qE '\] \.(symtab|debug_info) '; then
      echo "$obj is not stripped"; failed=1
    fi
    readelf -lW "$obj" | grep -q GNU_RELRO || { echo "$obj has no RELRO segment"; failed=1; }
    readelf -dW "$obj" | grep -qE 'FLAGS_1.*\bNOW\b' || { echo "$obj is not bound at load"; failed=1; }
    readelf -dW "$obj" | grep -q TEXTREL && { echo "$obj relocates its code"; failed=1; }
    local exported
    exported=$(nm -D --defined-only "$obj" | awk '$3 !~ /^tembro_[a-z0-9_]+_v1$/' | head -n 3)
    [ -z "$exported" ] || { echo "$obj exports more than its entry points: $exported"; failed=1; }
  done
  return $failed
}
