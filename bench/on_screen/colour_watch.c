/* colour_watch: sends keys through XTEST and tells when a colour shows in an area of the screen.

   The first-completion benchmark runs it once per display and speaks to it in lines on stdin/stdout:

     area X Y W H           -> "ok"                 the part of the root window to look at
     colour R G B MIN MAX DIM -> "ok"               what to look for: a run of MIN to MAX pixels on
                                                    one scanline, each the colour R G B or that
                                                    colour darkened by a translucent black layer
                                                    down to DIM percent (each channel within 2 of
                                                    the colour times one factor), with a pixel of
                                                    another colour at either end inside the area (a
                                                    wider thing of that colour, or one the area
                                                    cuts, is not it) and none 40 pixels above or
                                                    below its middle (nor is a tall one)
     scan                   -> "shown" or "clear"   whether the area holds the colour now
     keys TIMEOUT_MS COMBO...                       sends each combination (modifiers joined with
                            -> "seen NS" or         '+': ctrl, shift, alt; then a keysym name, say
                               "timeout"            "ctrl+End", "Return") and waits for the colour:
                                                    NS from the first key's press to the read that
                                                    found it

   It reads the area whenever the DAMAGE extension reports a drawing on the screen, at most once a
   millisecond, and every 20 ms besides; a read is one XGetImage of the area. */

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <math.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display* display;
static Window root;
static int area_x, area_y, area_w = 1, area_h = 1;
static int want_r, want_g, want_b, want_min = 1, want_max = 1, want_dim = 100;

static int64_t now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int near(double a, double b) { return fabs(a - b) <= 2.0; }

/* The wanted colour, whole or darkened: one factor from the brightest wanted channel. */
static int matches(int r, int g, int b)
{
    int brightest = want_r > want_g ? (want_r > want_b ? want_r : want_b) : (want_g > want_b ? want_g : want_b);
    int seen = brightest == want_r ? r : brightest == want_g ? g : b;
    double factor = brightest > 0 ? (double)seen / brightest : 1.0;
    if (factor > 1.0 + 2.0 / 255 || factor < want_dim / 100.0) {
        return 0;
    }
    return near(r, want_r * factor) && near(g, want_g * factor) && near(b, want_b * factor);
}

static int pixel_matches(XImage* image, int x, int y)
{
    if (y < 0 || y >= area_h) {
        return 0;
    }
    unsigned long pixel = XGetPixel(image, x, y);
    return matches((int)((pixel >> 16) & 0xff), (int)((pixel >> 8) & 0xff), (int)(pixel & 0xff));
}

static int shows_colour(void)
{
    XImage* image = XGetImage(display, root, area_x, area_y, (unsigned)area_w, (unsigned)area_h, AllPlanes, ZPixmap);
    if (!image) {
        return 0;
    }
    int found = 0;
    for (int y = 0; y < area_h && !found; ++y) {
        int run = 0;
        for (int x = 0; x < area_w && !found; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            int r = (int)((pixel >> 16) & 0xff), g = (int)((pixel >> 8) & 0xff), b = (int)(pixel & 0xff);
            if (matches(r, g, b)) {
                ++run;
                continue;
            }
            /* The run ends at x, inside the area; it began inside it too when x - run > 0. A thing
               as low as a row of a list: the same colour is not found 40 pixels above or below the
               run's middle (a large surface of a colour near it is not it). */
            if (run >= want_min && run <= want_max && x - run > 0) {
                int middle = x - run / 2;
                found = !pixel_matches(image, middle, y - 40) && !pixel_matches(image, middle, y + 40);
            }
            run = 0;
        }
    }
    XDestroyImage(image);
    return found;
}

static void send_combo(const char* combo)
{
    char copy[128];
    snprintf(copy, sizeof copy, "%s", combo);
    KeyCode held[4];
    int held_count = 0;
    char* save = NULL;
    char* part = strtok_r(copy, "+", &save);
    char* last = NULL;
    while (part) {
        char* next = strtok_r(NULL, "+", &save);
        if (!next) {
            last = part;
            break;
        }
        KeySym modifier = !strcmp(part, "ctrl") ? XK_Control_L : !strcmp(part, "shift") ? XK_Shift_L : XK_Alt_L;
        held[held_count] = XKeysymToKeycode(display, modifier);
        XTestFakeKeyEvent(display, held[held_count], True, 0);
        ++held_count;
        part = next;
    }
    KeySym symbol = last ? XStringToKeysym(last) : NoSymbol;
    if (symbol != NoSymbol) {
        KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
    }
    while (held_count > 0) {
        XTestFakeKeyEvent(display, held[--held_count], False, 0);
    }
    XFlush(display);
}

static void drain_damage(int damage_event)
{
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damage_event + XDamageNotify) {
            XDamageSubtract(display, ((XDamageNotifyEvent*)&event)->damage, None, None);
        }
    }
}

static void wait_for_colour(int timeout_ms, int64_t start, int damage_event)
{
    int64_t deadline = start + (int64_t)timeout_ms * 1000000;
    int64_t last_read = 0;
    for (;;) {
        int64_t now = now_ns();
        if (now - last_read >= 1000000) {
            last_read = now;
            if (shows_colour()) {
                printf("seen %lld\n", (long long)(now_ns() - start));
                fflush(stdout);
                return;
            }
        }
        if (now > deadline) {
            printf("timeout\n");
            fflush(stdout);
            return;
        }
        struct pollfd watched = {ConnectionNumber(display), POLLIN, 0};
        poll(&watched, 1, XPending(display) ? 0 : 20);
        drain_damage(damage_event);
    }
}

int main(int argc, char** argv)
{
    if (argc < 2 || !(display = XOpenDisplay(argv[1]))) {
        fprintf(stderr, "usage: colour_watch DISPLAY\n");
        return 2;
    }
    root = DefaultRootWindow(display);
    int damage_event, damage_error, xtest_event, xtest_error, major, minor;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)
        || !XTestQueryExtension(display, &xtest_event, &xtest_error, &major, &minor)) {
        fprintf(stderr, "colour_watch: the X server lacks DAMAGE or XTEST\n");
        return 2;
    }
    XDamageCreate(display, root, XDamageReportNonEmpty);
    char line[1024];
    while (fgets(line, sizeof line, stdin)) {
        drain_damage(damage_event);
        if (sscanf(line, "area %d %d %d %d", &area_x, &area_y, &area_w, &area_h) == 4) {
            printf("ok\n");
        } else if (sscanf(line, "colour %d %d %d %d %d %d", &want_r, &want_g, &want_b, &want_min, &want_max, &want_dim) == 6) {
            printf("ok\n");
        } else if (!strncmp(line, "scan", 4)) {
            printf(shows_colour() ? "shown\n" : "clear\n");
        } else if (!strncmp(line, "keys ", 5)) {
            char* rest = line + 5;
            int timeout_ms = (int)strtol(rest, &rest, 10);
            int64_t start = 0;
            char* save = NULL;
            char* combo = strtok_r(rest, " \n", &save);
            while (combo) {
                if (start == 0) {
                    start = now_ns();
                }
                send_combo(combo);
                combo = strtok_r(NULL, " \n", &save);
            }
            wait_for_colour(timeout_ms, start ? start : now_ns(), damage_event);
            continue;
        } else {
            printf("unknown\n");
        }
        fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
