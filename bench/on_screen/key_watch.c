/* key_watch: sends keys to an X display and tells when the screen changes in answer.

   The keystroke benchmark runs it once per display and speaks to it in lines on stdin/stdout:

     area X Y W H          -> "area"             only drawing that touches this rectangle of the root
                                                 window counts from now on (the window under test)
     key COMBO QUIET TIMEOUT
                           -> "drawn FIRST_NS LAST_NS RECTS" or "timeout"
                              sends COMBO (keysym names joined by '+', modifiers first, e.g. "x",
                              "BackSpace", "ctrl+shift+p") through XTEST, pressed then released, and
                              waits for drawing inside the area: FIRST_NS is the time from the key's
                              press being sent to the first drawing, LAST_NS to the last drawing before
                              the area stays untouched for QUIET milliseconds (0: stop at the first);
                              TIMEOUT milliseconds with no drawing at all gives "timeout"
     settle QUIET TIMEOUT  -> "settled" or "busy"   waits until nothing is drawn in the area for QUIET ms

   It does not read pixels. The DAMAGE extension reports every rectangle drawn on the root window or
   any window below it (raw rectangles, so drawing over a place drawn before is reported too); drawing
   means the X server changed the pixels there, which is what a user sees on an uncomposited display.
   Times are CLOCK_MONOTONIC. With KEY_WATCH_VERBOSE set, each rectangle counted goes to stderr. */

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static Display *display;
static int damage_event;
static int verbose;
static int area_x, area_y, area_w = 1 << 20, area_h = 1 << 20;

/* Waits up to `until_ns` for drawing inside the area. Returns 1 and the time of that drawing, 0 when
   the deadline passed first. Events of drawing elsewhere are read and dropped. */
static int next_drawing(int64_t until_ns, int64_t *when)
{
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != damage_event + XDamageNotify)
                continue;
            const XDamageNotifyEvent *damage = (const XDamageNotifyEvent *)&event;
            const XRectangle *r = &damage->area;
            if (r->x < area_x + area_w && r->x + r->width > area_x && r->y < area_y + area_h
                && r->y + r->height > area_y) {
                *when = now_ns();
                if (verbose)
                    fprintf(stderr, "drawn %d,%d %dx%d\n", r->x, r->y, r->width, r->height);
                return 1;
            }
        }
        const int64_t left = until_ns - now_ns();
        if (left <= 0)
            return 0;
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, (int)((left + 999999) / 1000000));
    }
}

static void drain(void)
{
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

static int send_combo(char *combo)
{
    KeyCode codes[8];
    int count = 0;
    for (char *name = strtok(combo, "+"); name && count < 8; name = strtok(NULL, "+")) {
        const char *sym = name;
        if (strcmp(name, "ctrl") == 0)
            sym = "Control_L";
        else if (strcmp(name, "shift") == 0)
            sym = "Shift_L";
        else if (strcmp(name, "alt") == 0)
            sym = "Alt_L";
        KeySym keysym = XStringToKeysym(sym);
        if (keysym == NoSymbol)
            return 0;
        KeyCode code = XKeysymToKeycode(display, keysym);
        if (code == 0)
            return 0;
        codes[count++] = code;
    }
    for (int i = 0; i < count; ++i)
        XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
    for (int i = count - 1; i >= 0; --i)
        XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
    XFlush(display);
    return count > 0;
}

int main(int argc, char **argv)
{
    display = XOpenDisplay(argc > 1 ? argv[1] : NULL);
    if (!display) {
        fprintf(stderr, "key_watch: cannot open the display\n");
        return 2;
    }
    int error_base, major, minor;
    if (!XDamageQueryExtension(display, &damage_event, &error_base)) {
        fprintf(stderr, "key_watch: the X server has no DAMAGE\n");
        return 2;
    }
    int event_base;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        fprintf(stderr, "key_watch: the X server has no XTEST\n");
        return 2;
    }
    verbose = getenv("KEY_WATCH_VERBOSE") != NULL;
    XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
    setvbuf(stdout, NULL, _IOLBF, 0);

    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        char combo[256];
        int quiet, timeout, x, y, w, h;
        if (sscanf(line, "area %d %d %d %d", &x, &y, &w, &h) == 4) {
            area_x = x, area_y = y, area_w = w, area_h = h;
            puts("area");
        } else if (sscanf(line, "key %255s %d %d", combo, &quiet, &timeout) == 3) {
            drain();
            const int64_t start = now_ns();
            if (!send_combo(combo)) {
                puts("error unknown key");
                continue;
            }
            int64_t first, last, when;
            if (!next_drawing(start + (int64_t)timeout * 1000000, &first)) {
                puts("timeout");
                continue;
            }
            last = first;
            int rects = 1;
            while (quiet > 0 && next_drawing(last + (int64_t)quiet * 1000000, &when)) {
                last = when;
                ++rects;
            }
            printf("drawn %lld %lld %d\n", (long long)(first - start), (long long)(last - start), rects);
        } else if (sscanf(line, "settle %d %d", &quiet, &timeout) == 2) {
            drain();
            const int64_t deadline = now_ns() + (int64_t)timeout * 1000000;
            int64_t last = now_ns(), when;
            int settled = 0;
            while (now_ns() < deadline) {
                if (!next_drawing(last + (int64_t)quiet * 1000000, &when)) {
                    settled = 1;
                    break;
                }
                last = when;
            }
            puts(settled ? "settled" : "busy");
        } else {
            puts("error unknown command");
        }
    }
    return 0;
}
