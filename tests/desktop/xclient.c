/* tembro-xclient: a test X client. Opens the windows its arguments
 * describe, prints one JSON line when they are mapped, then one JSON line
 * per input event it receives, until standard input closes.
 *
 *   tembro-xclient [--window key=value,...]...   (no --window: one window)
 *   tembro-xclient --keymap                      prints a digest of the keymap
 *   --delay-ms N (before the windows)            a busy client: N ms per event
 *   --read-delay-ms N (before the windows)       a slow client: N ms before it
 *                                                reads each event from the server
 *
 * Key events are read as a toolkit reads them: through the XKB keymap with
 * the group and modifiers of the event, looked up when the event is read
 * from the server (the keymap fetched again after each change). The busy
 * mode reads everything that has arrived, then takes N ms per event; the
 * slow mode takes its time before reading, so that it looks a key up late.
 * Windows answer _NET_WM_PING, as toolkits' windows do, in event order.
 *
 * Window keys: name, class, instance, pid (yes/no), opacity (0 to 1), type
 * (normal, dock, desktop), x, y, w, h, iconic (1: starts minimised), unmapped
 * (1: never mapped, as toolkits' leader windows), ctname
 * (hex bytes: the title as COMPOUND_TEXT in WM_NAME only), ping (no: does
 * not take part in _NET_WM_PING). */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#define MAX_WINDOWS 64

struct window_desc {
  char name[128], cls[64], instance[64], type[16], ctname[128];
  int ctlen;
  int pid, x, y, w, h, iconic, unmapped, ping;
  double opacity; /* negative: none */
};

static xcb_connection_t *c;
static xcb_keysym_t *syms;
static int per_key, min_key;

/* The next event, handled that much later in the slow mode. */
static xcb_generic_event_t *next_event(int read_delay_ms) {
  if (read_delay_ms > 0) usleep((useconds_t)read_delay_ms * 1000);
  return xcb_poll_for_event(c);
}

static xcb_atom_t atom(const char *name) {
  xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_NONE;
  free(r);
  return a;
}

static void load_keymap(void) {
  const xcb_setup_t *s = xcb_get_setup(c);
  xcb_get_keyboard_mapping_reply_t *r = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, s->min_keycode, s->max_keycode - s->min_keycode + 1), NULL);
  free(syms);
  syms = NULL;
  if (!r) return;
  int n = xcb_get_keyboard_mapping_keysyms_length(r);
  syms = malloc(sizeof(xcb_keysym_t) * (n ? n : 1));
  memcpy(syms, xcb_get_keyboard_mapping_keysyms(r), sizeof(xcb_keysym_t) * n);
  per_key = r->keysyms_per_keycode;
  min_key = s->min_keycode;
  free(r);
}

static struct xkb_context *xkb_ctx;
static struct xkb_keymap *xkb_map;
static struct xkb_state *xkb_st;
static int32_t xkb_device = -1;
static uint8_t xkb_event_base;

static void load_xkb(void) {
  if (xkb_device < 0) return;
  struct xkb_keymap *m = xkb_x11_keymap_new_from_device(xkb_ctx, c, xkb_device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!m) return;
  if (xkb_st) xkb_state_unref(xkb_st);
  if (xkb_map) xkb_keymap_unref(xkb_map);
  xkb_map = m;
  xkb_st = xkb_state_new(m);
}

static void setup_xkb(void) {
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, NULL, NULL, &xkb_event_base, NULL))
    return;
  xkb_device = xkb_x11_get_core_keyboard_device_id(c);
  xkb_ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  xcb_xkb_select_events_details_t none;
  memset(&none, 0, sizeof none);
  xcb_xkb_select_events_aux(c, xkb_device, events, 0, events, 0xff, 0xff, &none);
  load_xkb();
}

/* The keysym and text of a key event, as the event's modifiers and group
 * select them (Caps Lock's case change included). */
static xcb_keysym_t keysym(int keycode, int state, char *text, size_t size) {
  text[0] = 0;
  if (xkb_st) {
    xkb_state_update_mask(xkb_st, state & 0xff, 0, 0, 0, 0, (state >> 13) & 3);
    xkb_state_key_get_utf8(xkb_st, keycode, text, size);
    return xkb_state_key_get_one_sym(xkb_st, keycode);
  }
  if (!syms || keycode < min_key) return 0;
  xcb_keysym_t *row = syms + (keycode - min_key) * per_key;
  int level = (state & XCB_MOD_MASK_SHIFT) && per_key > 1 ? 1 : 0;
  return row[level] ? row[level] : row[0];
}

/* JSON string body of UTF-8 text. */
static void json_text(const char *t, char *out, size_t size) {
  size_t n = 0;
  for (; *t && n + 8 < size; ++t) {
    unsigned char ch = (unsigned char)*t;
    if (ch == '"' || ch == '\\') n += snprintf(out + n, size - n, "\\%c", ch);
    else if (ch < 0x20 || ch == 0x7f) n += snprintf(out + n, size - n, "\\u%04x", ch);
    else out[n++] = (char)ch;
  }
  out[n] = 0;
}

/* Lines waiting to be printed, for the busy mode. */
#define MAX_QUEUE 65536
static char *queue[MAX_QUEUE];
static int queue_head, queue_len;

static void emit(char *line) {
  if (queue_len == MAX_QUEUE) {
    fputs(line, stdout);
    free(line);
    return;
  }
  queue[(queue_head + queue_len++) % MAX_QUEUE] = line;
}

static uint32_t card(xcb_window_t w, xcb_atom_t p, int *present) {
  xcb_get_property_reply_t *r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, p, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), NULL);
  uint32_t v = 0;
  *present = r && r->type != XCB_NONE;
  if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4) memcpy(&v, xcb_get_property_value(r), 4);
  free(r);
  return v;
}

static void parse(struct window_desc *s, char *desc, int index) {
  memset(s, 0, sizeof *s);
  snprintf(s->name, sizeof s->name, "Window %d", index);
  strcpy(s->cls, "TembroTest");
  strcpy(s->instance, "tembrotest");
  strcpy(s->type, "normal");
  s->pid = 1;
  s->ping = 1;
  s->x = 50 + 20 * index;
  s->y = 50 + 20 * index;
  s->w = 200;
  s->h = 150;
  s->opacity = -1;
  for (char *item = strtok(desc, ","); item; item = strtok(NULL, ",")) {
    char *eq = strchr(item, '=');
    if (!eq) continue;
    *eq = 0;
    const char *k = item, *v = eq + 1;
    if (!strcmp(k, "name")) snprintf(s->name, sizeof s->name, "%s", v);
    else if (!strcmp(k, "class")) snprintf(s->cls, sizeof s->cls, "%s", v);
    else if (!strcmp(k, "instance")) snprintf(s->instance, sizeof s->instance, "%s", v);
    else if (!strcmp(k, "type")) snprintf(s->type, sizeof s->type, "%s", v);
    else if (!strcmp(k, "pid")) s->pid = !strcmp(v, "yes");
    else if (!strcmp(k, "ping")) s->ping = !strcmp(v, "yes");
    else if (!strcmp(k, "opacity")) s->opacity = atof(v);
    else if (!strcmp(k, "x")) s->x = atoi(v);
    else if (!strcmp(k, "y")) s->y = atoi(v);
    else if (!strcmp(k, "w")) s->w = atoi(v);
    else if (!strcmp(k, "h")) s->h = atoi(v);
    else if (!strcmp(k, "iconic")) s->iconic = atoi(v);
    else if (!strcmp(k, "unmapped")) s->unmapped = atoi(v);
    else if (!strcmp(k, "ctname"))
      for (s->ctlen = 0; v[0] && v[1] && s->ctlen < (int)sizeof s->ctname; v += 2) {
        unsigned byte;
        if (sscanf(v, "%2x", &byte) != 1) break;
        s->ctname[s->ctlen++] = (char)byte;
      }
  }
}

static void prop(xcb_window_t w, xcb_atom_t p, xcb_atom_t type, int format, int n, const void *data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, p, type, format, n, data);
}

int main(int argc, char **argv) {
  int delay_ms = 0, read_delay_ms = 0;
  while (argc > 2 && (!strcmp(argv[1], "--delay-ms") || !strcmp(argv[1], "--read-delay-ms"))) {
    *(!strcmp(argv[1], "--delay-ms") ? &delay_ms : &read_delay_ms) = atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "tembro-xclient: no display\n");
    return 2;
  }
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  load_keymap();
  setup_xkb();
  if (argc > 1 && !strcmp(argv[1], "--keymap")) {
    uint64_t h = 1469598103934665603ULL;
    int n = (xcb_get_setup(c)->max_keycode - min_key + 1) * per_key;
    for (int i = 0; i < n; ++i) h = (h ^ syms[i]) * 1099511628211ULL;
    if (getenv("XCLIENT_DUMP")) for (int i = 0; i < n; ++i) if (syms[i]) printf("%d:%d=%x\n", min_key + i / per_key, i % per_key, syms[i]);
    printf("{\"keymap\":\"%016llx\",\"perKey\":%d}\n", (unsigned long long)h, per_key);
    return 0;
  }

  struct window_desc specs[MAX_WINDOWS];
  int count = 0;
  for (int i = 1; i + 1 < argc && count < MAX_WINDOWS; i += 2) {
    if (!strcmp(argv[i], "--window")) parse(&specs[count], argv[i + 1], count), ++count;
  }
  if (count == 0) {
    char none[] = "";
    parse(&specs[0], none, 0);
    const char *slash = strrchr(argv[0], '/');
    snprintf(specs[0].name, sizeof specs[0].name, "%s", slash ? slash + 1 : argv[0]);
    count = 1;
  }

  xcb_atom_t net_name = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING"), net_pid = atom("_NET_WM_PID"),
             opacity = atom("_NET_WM_WINDOW_OPACITY"), wtype = atom("_NET_WM_WINDOW_TYPE"),
             protocols = atom("WM_PROTOCOLS"), ping = atom("_NET_WM_PING");
  xcb_window_t windows[MAX_WINDOWS];
  int mapped[MAX_WINDOWS] = {0};
  uint32_t pid = (uint32_t)getpid();
  for (int i = 0; i < count; ++i) {
    struct window_desc *s = &specs[i];
    xcb_window_t w = xcb_generate_id(c);
    uint32_t values[] = {screen->white_pixel,
                         XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                             XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, s->x, s->y, s->w, s->h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    if (s->ctlen > 0) {
      prop(w, XCB_ATOM_WM_NAME, atom("COMPOUND_TEXT"), 8, s->ctlen, s->ctname);
    } else {
      prop(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, strlen(s->name), s->name);
      prop(w, net_name, utf8, 8, strlen(s->name), s->name);
    }
    char cls[130];
    int n = snprintf(cls, sizeof cls, "%s%c%s", s->instance, 0, s->cls);
    prop(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, n + 1, cls);
    if (s->pid) prop(w, net_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (s->ping) prop(w, protocols, XCB_ATOM_ATOM, 32, 1, &ping);
    if (s->opacity >= 0) {
      uint32_t o = (uint32_t)(s->opacity * 4294967295.0);
      prop(w, opacity, XCB_ATOM_CARDINAL, 32, 1, &o);
    }
    char type_name[64];
    snprintf(type_name, sizeof type_name, "_NET_WM_WINDOW_TYPE_%s",
             !strcmp(s->type, "dock") ? "DOCK" : !strcmp(s->type, "desktop") ? "DESKTOP" : "NORMAL");
    xcb_atom_t t = atom(type_name);
    prop(w, wtype, XCB_ATOM_ATOM, 32, 1, &t);
    /* WM_NORMAL_HINTS: the position and size are the user's, keep them. */
    uint32_t hints[18] = {0};
    hints[0] = 1 | 2; /* USPosition | USSize */
    hints[1] = s->x, hints[2] = s->y, hints[3] = s->w, hints[4] = s->h;
    prop(w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    /* WM_HINTS: takes input; starts iconic when asked. */
    uint32_t wm_hints[9] = {1 | 2, 1, s->iconic ? 3 : 1, 0, 0, 0, 0, 0, 0};
    prop(w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wm_hints);
    if (s->unmapped) mapped[i] = 1;
    else xcb_map_window(c, w);
    windows[i] = w;
  }
  int present;
  xcb_atom_t wm_state = atom("WM_STATE"), active = atom("_NET_ACTIVE_WINDOW");
  card(screen->root, atom("_NET_SUPPORTING_WM_CHECK"), &present);
  int wm = present;
  for (int i = 0; i < count; ++i)
    if (specs[i].iconic && !wm) specs[i].iconic = 0; /* nothing keeps it minimised */
  xcb_flush(c);

  /* Ready once every window is mapped (a minimised one: managed) and the
   * first one has the focus, as the window manager reports it; or after
   * three seconds, whatever the window manager made of them. */
  int ready = 0, focus_asked = 0, focused = 0;
  struct timespec started;
  clock_gettime(CLOCK_MONOTONIC, &started);
  int fd = xcb_get_file_descriptor(c);
  /* Standard input is watched only when it is a pipe: a launched copy has
   * /dev/null there and lives until it is killed. */
  struct stat in;
  int watch_stdin = fstat(0, &in) == 0 && S_ISFIFO(in.st_mode);
  for (;;) {
    xcb_generic_event_t *e;
    while ((e = next_event(read_delay_ms))) {
      int type = e->response_type & 0x7f;
      if (type == XCB_CLIENT_MESSAGE) {
        /* The answer to a ping goes back to the root window. */
        xcb_client_message_event_t *m = (xcb_client_message_event_t *)e;
        if (m->type == protocols && m->format == 32 && m->data.data32[0] == ping && m->window != screen->root) {
          m->response_type = XCB_CLIENT_MESSAGE;
          m->window = screen->root;
          xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                         (const char *)m);
          xcb_flush(c);
        }
      } else if (type == XCB_MAP_NOTIFY) {
        xcb_map_notify_event_t *m = (xcb_map_notify_event_t *)e;
        for (int i = 0; i < count; ++i)
          if (windows[i] == m->window) mapped[i] = 1;
      } else if (type == XCB_FOCUS_IN) {
        if (!wm) focused = 1;
      } else if (type == XCB_MAPPING_NOTIFY) {
        load_keymap();
        load_xkb();
      } else if (xkb_device >= 0 && type == xkb_event_base) {
        load_xkb();
      } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        xcb_key_press_event_t *k = (xcb_key_press_event_t *)e;
        char text[64], quoted[512], *line = malloc(768);
        xcb_keysym_t sym = keysym(k->detail, k->state, text, sizeof text);
        json_text(text, quoted, sizeof quoted);
        snprintf(line, 768, "{\"event\":\"%s\",\"keycode\":%d,\"keysym\":%u,\"state\":%d,\"text\":\"%s\"}\n",
                 type == XCB_KEY_PRESS ? "key_press" : "key_release", k->detail, sym, k->state, quoted);
        emit(line);
      } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
        xcb_button_press_event_t *b = (xcb_button_press_event_t *)e;
        char *line = malloc(160);
        snprintf(line, 160, "{\"event\":\"%s\",\"button\":%d,\"x\":%d,\"y\":%d}\n",
                 type == XCB_BUTTON_PRESS ? "button_press" : "button_release", b->detail, b->root_x, b->root_y);
        emit(line);
      }
      free(e);
    }
    if (!ready) {
      int all = 1;
      for (int i = 0; i < count; ++i) {
        if (specs[i].iconic && !mapped[i]) card(windows[i], wm_state, &mapped[i]);
        all &= mapped[i];
      }
      if (all && !focus_asked) {
        focus_asked = 1;
        if (!specs[0].iconic && !specs[0].unmapped) xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, windows[0], XCB_CURRENT_TIME);
        else focused = 1;
        xcb_flush(c);
      }
      if (focus_asked && wm && !specs[0].iconic && !specs[0].unmapped) focused = card(screen->root, active, &present) == windows[0];
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      double waited = (now.tv_sec - started.tv_sec) + (now.tv_nsec - started.tv_nsec) / 1e9;
      if ((all && focused) || waited > 3) {
        ready = 1;
        printf("{\"ready\":true,\"pid\":%u,\"windows\":[", pid);
        for (int i = 0; i < count; ++i) printf("%s%u", i ? "," : "", windows[i]);
        printf("]}\n");
      }
    }
    /* Everything read so far is printed at once, or one event per slice
     * in the busy mode, reading again between slices. */
    while (queue_len > 0) {
      fputs(queue[queue_head], stdout);
      free(queue[queue_head]);
      queue_head = (queue_head + 1) % MAX_QUEUE;
      --queue_len;
      if (delay_ms > 0) {
        fflush(stdout);
        usleep((useconds_t)delay_ms * 1000);
        break;
      }
    }
    fflush(stdout);
    if (xcb_connection_has_error(c)) return 1;
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, watch_stdin ? 2 : 1, queue_len > 0 ? 0 : ready ? -1 : 50) < 0) continue;
    if (fds[1].revents) {
      char buf[256];
      if (read(0, buf, sizeof buf) <= 0) return 0;
    }
  }
}
