/* tembro-wlclient: a test Wayland client. Opens the xdg-shell toplevels its
 * arguments describe, prints one JSON line once each has shown a frame,
 * then one JSON line per keyboard or pointer event it receives, and one
 * ("laid_out") each time the compositor gives a window its size, until
 * standard input closes.
 *
 *   tembro-wlclient [--window key=value,...]...   (no --window: one window)
 *   tembro-wlclient --devices LAYOUT              a virtual keyboard with that
 *       XKB layout and a virtual pointer join the seat, standing in for the
 *       person's own; it prints {"ready":true} and stays until standard
 *       input closes; each "t" read there taps Shift on that keyboard, which
 *       makes it the seat's current one, as a person typing does
 *
 *   --linger: stay when standard input closes (a program that a launcher
 *   starts with /dev/null there)
 *   --keyboard-after MS: when the seat gains a keyboard, ask for it only
 *   MS milliseconds later, as a client busy drawing a frame does
 *
 * Window keys: title, app_id, w, h, float (1: fixed size, which sway
 * floats), fullscreen (1). */
#define _GNU_SOURCE
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

/* Size of the static windows array; main stops taking --window arguments once that many are
   stored. */
#define MAX_WINDOWS 32

/* One toplevel. w and h are the size asked for in the description, conf_w and conf_h the size in
   the latest toplevel configure, where 0 leaves the choice to the client. shown is set by the
   first drawn frame and never cleared. Listeners hold pointers to these structs, so an entry must
   not move once its surfaces exist. */
struct window {
  char title[128], app_id[128];
  int w, h, floating, fullscreen;
  struct wl_surface *surface;
  struct xdg_surface *xdg;
  struct xdg_toplevel *toplevel;
  int conf_w, conf_h, shown;
};

/* The globals that global() binds during the first round trip. One the compositor does not offer
   stays NULL, so main and run_devices check those they need before using them. */
static struct wl_compositor *compositor;
static struct wl_shm *shm;
static struct xdg_wm_base *wm_base;
static struct wl_seat *seat;
static struct zwp_virtual_keyboard_manager_v1 *vk_manager;
static struct zwlr_virtual_pointer_manager_v1 *vp_manager;
static struct window windows[MAX_WINDOWS];
static int nwindows;
static struct xkb_context *xkb;
static struct xkb_keymap *keymap;
/* NULL until the first keymap compiles; the key and modifier handlers must cope with that. */
static struct xkb_state *kstate;
/* The window under the pointer, or NULL, with the last position in that surface's own coordinates.
   Button events carry neither, so p_button reports what is remembered here. */
static struct window *pointer_window;
static double px, py;
static int linger;
static int keyboard_after_ms;

static void json_string(const char *s) {
  putchar('"');
  for (; *s; ++s) {
    unsigned char ch = (unsigned char)*s;
    if (ch == '"' || ch == '\\') printf("\\%c", ch);
    else if (ch < 0x20) printf("\\u%04x", ch);
    else putchar(ch);
  }
  putchar('"');
}

/* NULL when the surface belongs to none of the windows; the event printers then give an empty
   title. */
static struct window *window_of(struct wl_surface *s) {
  for (int i = 0; i < nwindows; ++i)
    if (windows[i].surface == s) return &windows[i];
  return NULL;
}

/* Each draw makes a fresh buffer, which is destroyed only here, once the compositor says it no
   longer reads it. */
static void buffer_release(void *data, struct wl_buffer *b) { (void)data; wl_buffer_destroy(b); }
static const struct wl_buffer_listener buffer_listener = {buffer_release};

/* Paints the whole window in one colour from new shared memory and commits it. At 300 by 200 the
   stride is 1200 bytes and the mapping 240000. Needs shm and the window's surface to exist
   already. */
static void draw(struct window *w, int width, int height) {
  int stride = width * 4, size = stride * height;
  int fd = memfd_create("tembro-wlclient", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) exit(1);
  /* This px is the pixel array and hides the pointer coordinate of the same name within this
     function. */
  uint32_t *px = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (px == MAP_FAILED) exit(1);
  for (int i = 0; i < width * height; ++i) px[i] = 0xffe0e0e0;
  munmap(px, size);
  struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, size);
  struct wl_buffer *b = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  /* The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when it
     queued the request, so both can go at once. */
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(b, &buffer_listener, NULL);
  wl_surface_attach(w->surface, b, 0, 0);
  wl_surface_damage(w->surface, 0, 0, width, height);
  /* Attach and damage are only pending until this commit applies them together. */
  wl_surface_commit(w->surface);
}

/* Ends a configure sequence: top_configure has already stored the size when this runs. The
   acknowledgement has to precede the commit inside draw, so that the new frame counts as the
   answer to this serial. For a 300 by 200 window, a configure of 0 by 0 draws 300 by 200 and
   prints nothing, while 640 by 480 draws that size and prints laid_out. */
static void xdg_configure(void *data, struct xdg_surface *xdg, uint32_t serial) {
  struct window *w = data;
  xdg_surface_ack_configure(xdg, serial);
  draw(w, w->conf_w > 0 ? w->conf_w : w->w, w->conf_h > 0 ? w->conf_h : w->h);
  /* Lets main leave its wait and go on to the next window. */
  w->shown = 1;
  /* A size from the compositor: it has placed the window, so input at
   * the window's place reaches it (sway may hold that back for a while
   * after another client's windows went). */
  if (w->conf_w > 0 && w->conf_h > 0) {
    printf("{\"event\":\"laid_out\",\"window\":");
    json_string(w->title);
    printf("}\n");
    /* Standard output is fully buffered when it is a pipe, so without a flush after each line a
       waiting reader would see nothing. */
    fflush(stdout);
  }
}
static const struct xdg_surface_listener xdg_surface_listener = {xdg_configure};

/* Only stores the size; it takes effect when the xdg_surface configure that follows calls
   xdg_configure. */
static void top_configure(void *data, struct xdg_toplevel *t, int32_t w, int32_t h, struct wl_array *states) {
  (void)t; (void)states;
  struct window *win = data;
  win->conf_w = w;
  win->conf_h = h;
}
static void top_close(void *data, struct xdg_toplevel *t) { (void)data; (void)t; }
static void top_bounds(void *data, struct xdg_toplevel *t, int32_t w, int32_t h) { (void)data; (void)t; (void)w; (void)h; }
static void top_caps(void *data, struct xdg_toplevel *t, struct wl_array *c) { (void)data; (void)t; (void)c; }
/* wm_base is bound at version 1, which has neither the bounds nor the capabilities event; those
   two handlers just fill the table. */
static const struct xdg_toplevel_listener toplevel_listener = {top_configure, top_close, top_bounds, top_caps};

/* Without the pong the compositor may treat the client as hung. */
static void ping(void *data, struct xdg_wm_base *b, uint32_t serial) { (void)data; xdg_wm_base_pong(b, serial); }
static const struct xdg_wm_base_listener wm_base_listener = {ping};

/* Pointer */
static void p_enter(void *d, struct wl_pointer *p, uint32_t serial, struct wl_surface *s, wl_fixed_t x, wl_fixed_t y) {
  (void)d; (void)p; (void)serial;
  /* Enter brings the position too, so a click that follows without any motion still reports the
     right place. */
  pointer_window = window_of(s);
  px = wl_fixed_to_double(x);
  py = wl_fixed_to_double(y);
}
static void p_leave(void *d, struct wl_pointer *p, uint32_t serial, struct wl_surface *s) {
  (void)d; (void)p; (void)serial; (void)s;
  pointer_window = NULL;
}
static void p_motion(void *d, struct wl_pointer *p, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  (void)d; (void)p; (void)time;
  px = wl_fixed_to_double(x);
  py = wl_fixed_to_double(y);
}
static void p_button(void *d, struct wl_pointer *p, uint32_t serial, uint32_t time, uint32_t button, uint32_t state) {
  (void)d; (void)p; (void)serial; (void)time;
  /* The button is the kernel's code, such as 272 for the left one, not an X button number. The
     casts drop the fraction: 260.7 prints as 260. */
  printf("{\"event\":\"%s\",\"button\":%u,\"x\":%d,\"y\":%d,\"window\":", state ? "button_press" : "button_release",
         button, (int)px, (int)py);
  json_string(pointer_window ? pointer_window->title : "");
  printf("}\n");
  fflush(stdout);
}
static void p_axis(void *d, struct wl_pointer *p, uint32_t time, uint32_t axis, wl_fixed_t value) {
  (void)d; (void)p; (void)time;
  printf("{\"event\":\"axis\",\"axis\":%u,\"value\":%g}\n", axis, wl_fixed_to_double(value));
  fflush(stdout);
}
static void p_frame(void *d, struct wl_pointer *p) { (void)d; (void)p; }
static void p_source(void *d, struct wl_pointer *p, uint32_t s) { (void)d; (void)p; (void)s; }
static void p_stop(void *d, struct wl_pointer *p, uint32_t t, uint32_t a) { (void)d; (void)p; (void)t; (void)a; }
/* Comes in addition to the axis event, so one wheel step can print both an axis_discrete and an
   axis line. */
static void p_discrete(void *d, struct wl_pointer *p, uint32_t axis, int32_t discrete) {
  (void)d; (void)p;
  printf("{\"event\":\"axis_discrete\",\"axis\":%u,\"discrete\":%d}\n", axis, discrete);
  fflush(stdout);
}
/* Covers pointer events up to protocol version 5, the highest at which global() binds the seat.
   Raising that version means adding handlers here and to the keyboard's table. */
static const struct wl_pointer_listener pointer_listener = {p_enter, p_leave, p_motion, p_button, p_axis,
                                                            p_frame, p_source, p_stop, p_discrete};

/* Keyboard */
static uint32_t fnv(const char *s, size_t n) {
  /* 32-bit FNV-1a; the multiplication wraps modulo 2^32 by design, and no input at all gives the
     starting value. */
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ (unsigned char)s[i]) * 16777619u;
  return h;
}
static void k_keymap(void *d, struct wl_keyboard *k, uint32_t format, int32_t fd, uint32_t size) {
  (void)d; (void)k;
  char *map = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  /* The mapping outlives its descriptor, which must be closed on every path or each keymap event
     would leak one. */
  close(fd);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || map == MAP_FAILED) return;
  struct xkb_keymap *km = xkb_keymap_new_from_string(xkb, map, XKB_KEYMAP_FORMAT_TEXT_V1, 0);
  /* The digest covers the text up to its NUL, or size bytes if there is none. It is printed before
     the compile result is checked, so a keymap that xkbcommon rejects is still reported. */
  printf("{\"event\":\"keymap\",\"digest\":%u}\n", fnv(map, strnlen(map, size)));
  fflush(stdout);
  munmap(map, size);
  if (!km) return;
  /* The old pair is dropped only once the new keymap has compiled. The new state starts with no
     modifiers until the next k_mods. */
  if (kstate) xkb_state_unref(kstate);
  if (keymap) xkb_keymap_unref(keymap);
  keymap = km;
  kstate = xkb_state_new(keymap);
}
static void k_enter(void *d, struct wl_keyboard *k, uint32_t serial, struct wl_surface *s, struct wl_array *keys) {
  (void)d; (void)k; (void)serial; (void)keys;
  struct window *w = window_of(s);
  printf("{\"event\":\"focus_in\",\"window\":");
  json_string(w ? w->title : "");
  printf("}\n");
  fflush(stdout);
}
static void k_leave(void *d, struct wl_keyboard *k, uint32_t serial, struct wl_surface *s) {
  (void)d; (void)k; (void)serial; (void)s;
}
static void k_key(void *d, struct wl_keyboard *k, uint32_t serial, uint32_t time, uint32_t key, uint32_t state) {
  (void)d; (void)k; (void)serial;
  /* Wayland sends kernel key codes, and XKB keycodes lie 8 higher: key 30 is looked up as 38. The
     line prints the unshifted code. Before any keymap the keysym is 0. */
  xkb_keysym_t sym = kstate ? xkb_state_key_get_one_sym(kstate, key + 8) : 0;
  char utf8[64] = "";
  if (kstate && state) xkb_state_key_get_utf8(kstate, key + 8, utf8, sizeof utf8);
  xkb_mod_mask_t mods = kstate ? xkb_state_serialize_mods(kstate, XKB_STATE_MODS_EFFECTIVE) : 0;
  printf("{\"event\":\"%s\",\"key\":%u,\"keysym\":%u,\"mods\":%u,\"time\":%u,\"text\":",
         state ? "key_press" : "key_release", key, sym, mods, time);
  json_string(utf8);
  printf("}\n");
  fflush(stdout);
}
static void k_mods(void *d, struct wl_keyboard *k, uint32_t serial, uint32_t dep, uint32_t lat, uint32_t lock,
                   uint32_t group) {
  (void)d; (void)k; (void)serial;
  /* The compositor tracks modifiers and sends the result, so k_key never feeds keys into the state
     itself. The group goes in as the locked layout, with the depressed and latched ones left at 0. */
  if (kstate) xkb_state_update_mask(kstate, dep, lat, lock, 0, 0, group);
}
/* Repeat is left to clients in Wayland and not imitated here: a held key prints one key_press. */
static void k_repeat(void *d, struct wl_keyboard *k, int32_t rate, int32_t delay) {
  (void)d; (void)k; (void)rate; (void)delay;
}
static const struct wl_keyboard_listener keyboard_listener = {k_keymap, k_enter, k_leave, k_key, k_mods, k_repeat};

static struct wl_pointer *pointer;
static struct wl_keyboard *keyboard;
/* wlroots ends a client that asks for a pointer or keyboard the seat never
 * had: take them when they appear. When the last keyboard or pointer goes,
 * the compositor makes the client's one inert; it is released and a new one
 * taken when such a device comes back, as toolkits do. */
static void seat_caps(void *d, struct wl_seat *s, uint32_t caps) {
  (void)d;
  if (!compositor) return;
  /* caps is the full current set, not a change, so it is compared with the objects held; a
     repeated event with the same set does nothing. */
  if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer) {
    /* The release request exists only from a certain protocol version on; below it the proxy can
       only be destroyed locally. */
    if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) wl_pointer_release(pointer);
    else wl_pointer_destroy(pointer);
    pointer = NULL;
    /* The dropped pointer delivers no leave event any more, so the window is forgotten by hand. */
    pointer_window = NULL;
  }
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer) {
    pointer = wl_seat_get_pointer(s);
    wl_pointer_add_listener(pointer, &pointer_listener, NULL);
  }
  if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard) {
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) wl_keyboard_release(keyboard);
    else wl_keyboard_destroy(keyboard);
    keyboard = NULL;
    printf("{\"event\":\"keyboard_gone\"}\n");
    fflush(stdout);
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard) {
    /* Blocks the whole event loop, so pings and configures wait as well. 250 ms becomes 250000
       microseconds. */
    if (keyboard_after_ms > 0) usleep((useconds_t)keyboard_after_ms * 1000);
    keyboard = wl_seat_get_keyboard(s);
    wl_keyboard_add_listener(keyboard, &keyboard_listener, NULL);
  }
}
static void seat_name(void *d, struct wl_seat *s, const char *name) { (void)d; (void)s; (void)name; }
static const struct wl_seat_listener seat_listener = {seat_caps, seat_name};

static void global(void *d, struct wl_registry *r, uint32_t name, const char *iface, uint32_t version) {
  (void)d;
  /* Binding above the advertised version is a protocol error, hence the smaller of the two for the
     seat: 9 offered gives 5, 3 offered gives 3. Only the first seat announced is used. */
  if (!strcmp(iface, wl_compositor_interface.name)) compositor = wl_registry_bind(r, name, &wl_compositor_interface, 4);
  else if (!strcmp(iface, wl_shm_interface.name)) shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
  else if (!strcmp(iface, xdg_wm_base_interface.name)) wm_base = wl_registry_bind(r, name, &xdg_wm_base_interface, 1);
  else if (!strcmp(iface, wl_seat_interface.name) && !seat)
    seat = wl_registry_bind(r, name, &wl_seat_interface, version < 5 ? version : 5);
  else if (!strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name))
    vk_manager = wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
  else if (!strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
    vp_manager = wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}
static void global_remove(void *d, struct wl_registry *r, uint32_t name) { (void)d; (void)r; (void)name; }
static const struct wl_registry_listener registry_listener = {global, global_remove};

/* Sets the defaults, then lets each key=value pair override them; for a repeated key the last one
   wins, and unknown keys are ignored. "title=Ed,w=400" gives a window called Ed of 400 by 200. */
static void parse_window(struct window *w, const char *desc) {
  snprintf(w->title, sizeof w->title, "Window %d", nwindows + 1);
  snprintf(w->app_id, sizeof w->app_id, "tembrotest");
  w->w = 300;
  w->h = 200;
  char buf[512];
  /* strtok_r writes into the string it splits, so it works on a copy, cut at 511 bytes. A comma
     always ends a value; a further equals sign stays part of it. */
  snprintf(buf, sizeof buf, "%s", desc);
  for (char *save = NULL, *kv = strtok_r(buf, ",", &save); kv; kv = strtok_r(NULL, ",", &save)) {
    char *eq = strchr(kv, '=');
    if (!eq) continue;
    *eq = 0;
    const char *v = eq + 1;
    if (!strcmp(kv, "title")) snprintf(w->title, sizeof w->title, "%s", v);
    else if (!strcmp(kv, "app_id")) snprintf(w->app_id, sizeof w->app_id, "%s", v);
    else if (!strcmp(kv, "w")) w->w = atoi(v);
    else if (!strcmp(kv, "h")) w->h = atoi(v);
    else if (!strcmp(kv, "float")) w->floating = atoi(v);
    else if (!strcmp(kv, "fullscreen")) w->fullscreen = atoi(v);
  }
}

/* A keyboard with the given layout and a pointer for the seat, held until
 * standard input closes. */
static int run_devices(struct wl_display *display, const char *layout) {
  /* Failing before the ready line is what tells the parent that the devices could not be made. */
  if (!vk_manager || !vp_manager || !seat) return 1;
  zwlr_virtual_pointer_manager_v1_create_virtual_pointer(vp_manager, seat);
  struct xkb_rule_names names = {.layout = layout};
  struct xkb_keymap *km = xkb_keymap_new_from_names(xkb, &names, 0);
  if (!km) return 1;
  char *text = xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1);
  /* The size sent with the keymap includes the terminating NUL. */
  size_t size = strlen(text) + 1;
  int fd = memfd_create("tembro-wlclient-keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != (ssize_t)size) return 1;
  struct zwp_virtual_keyboard_v1 *kb = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(vk_manager, seat);
  zwp_virtual_keyboard_v1_keymap(kb, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
  /* Waits until the compositor has handled the requests above, so that the devices are on the seat
     when ready is printed. */
  wl_display_roundtrip(display);
  close(fd);
  printf("{\"ready\":true,\"pid\":%d}\n", getpid());
  fflush(stdout);
  struct pollfd p[2] = {{wl_display_get_fd(display), POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    /* Queued requests, such as the key events below, would otherwise sit in the client's buffer
       while poll sleeps. */
    wl_display_flush(display);
    /* With --linger only the display is watched: /dev/null always reads as ended, which would stop
       the program at once. */
    if (poll(p, linger ? 1 : 2, -1) < 0) continue;
    if (!linger && p[1].revents) {
      char b[64];
      ssize_t n = read(0, b, sizeof b);
      if (n <= 0) return 0;
      if (memchr(b, 't', (size_t)n)) {
        /* The protocol takes kernel key codes, so there is no offset of 8 here. The release
           follows directly, leaving no Shift held down. */
        zwp_virtual_keyboard_v1_key(kb, 0, 42, WL_KEYBOARD_KEY_STATE_PRESSED); /* Shift_L */
        zwp_virtual_keyboard_v1_key(kb, 0, 42, WL_KEYBOARD_KEY_STATE_RELEASED);
      }
    }
    if (p[0].revents && wl_display_dispatch(display) < 0) return 1;
  }
}

int main(int argc, char **argv) {
  const char *keyboard_layout = NULL;
  for (int i = 1; i < argc; ++i) {
    /* Options that take a value are matched only when another argument follows, so argv[++i] stays
       in range. */
    if (!strcmp(argv[i], "--window") && i + 1 < argc && nwindows < MAX_WINDOWS) {
      parse_window(&windows[nwindows], argv[++i]);
      ++nwindows;
    } else if (!strcmp(argv[i], "--devices") && i + 1 < argc) {
      keyboard_layout = argv[++i];
    } else if (!strcmp(argv[i], "--linger")) {
      linger = 1;
    } else if (!strcmp(argv[i], "--keyboard-after") && i + 1 < argc) {
      keyboard_after_ms = atoi(argv[++i]);
    }
  }
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "tembro-wlclient: no Wayland display\n");
    return 1;
  }
  xkb = xkb_context_new(0);
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  /* When this returns, the globals the compositor offers have been announced and bound, and the
     checks below can rely on them. */
  wl_display_roundtrip(display);
  if (keyboard_layout) return run_devices(display, keyboard_layout);
  if (!compositor || !shm || !wm_base || !seat) return 1;
  xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
  wl_seat_add_listener(seat, &seat_listener, NULL);
  /* Brings the seat's capabilities, so a keyboard already there is taken before the first window
     appears and its focus_in is not missed. */
  wl_display_roundtrip(display);
  if (nwindows == 0) parse_window(&windows[nwindows++], "");
  for (int i = 0; i < nwindows; ++i) {
    struct window *w = &windows[i];
    w->surface = wl_compositor_create_surface(compositor);
    w->xdg = xdg_wm_base_get_xdg_surface(wm_base, w->surface);
    xdg_surface_add_listener(w->xdg, &xdg_surface_listener, w);
    w->toplevel = xdg_surface_get_toplevel(w->xdg);
    xdg_toplevel_add_listener(w->toplevel, &toplevel_listener, w);
    xdg_toplevel_set_title(w->toplevel, w->title);
    xdg_toplevel_set_app_id(w->toplevel, w->app_id);
    if (w->floating) {
      /* Equal minimum and maximum sizes are what mark the window as fixed in size. */
      xdg_toplevel_set_min_size(w->toplevel, w->w, w->h);
      xdg_toplevel_set_max_size(w->toplevel, w->w, w->h);
    }
    if (w->fullscreen) xdg_toplevel_set_fullscreen(w->toplevel, NULL);
    /* This first commit must carry no buffer: it asks for the initial configure, and xdg_configure
       attaches the first frame. Title, app_id and state are set before it so the compositor knows
       them when it places the window. */
    wl_surface_commit(w->surface);
    /* One at a time, so the compositor sees them in the order given. */
    while (!w->shown)
      if (wl_display_dispatch(display) < 0) return 1;
    /* Makes sure the compositor has processed the frame's commit before the next window is
       created. */
    wl_display_roundtrip(display);
  }
  /* Printed once every window has drawn; laid_out, keymap or focus_in lines may come before it, so
     a reader must not expect it first. */
  printf("{\"ready\":true,\"pid\":%d}\n", getpid());
  fflush(stdout);
  struct pollfd p[2] = {{wl_display_get_fd(display), POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    wl_display_flush(display);
    if (poll(p, linger ? 1 : 2, -1) < 0) continue;
    if (!linger && p[1].revents) {
      char b[64];
      /* What arrives on standard input is ignored here; only its end or an error stops the
         program, and the windows go with the connection. */
      if (read(0, b, sizeof b) <= 0) return 0;
    }
    if (p[0].revents && wl_display_dispatch(display) < 0) return 1;
  }
}
