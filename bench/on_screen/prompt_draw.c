/* prompt_draw: a tiny X client that draws the magenta prompt block at a moment it notes, so that the
   prompt watcher's own delay can be measured (bench/on_screen/detector_delay).

   It maps a white 960x640 window at the screen's corner, prints "ready" once the window is shown, and
   then takes lines on stdin:

     draw FLOOD_MS -> scrolls the window and writes a line of text into it, terminal-like, as fast as
                      the server takes it for FLOOD_MS (0: not at all), waits until the server has done
                      all of that, then fills a 48x16 magenta block and waits again:
                      "drawn BEFORE_NS AFTER_NS STEPS" (CLOCK_MONOTONIC just before the fill was sent
                      and once the server had answered after it; the flood's scroll-and-write steps)
     clear         -> paints the window white again; "cleared"

     prompt_draw DISPLAY */

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { WIDTH = 960, HEIGHT = 640, LINE = 16 };

static int64_t now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

int main(int argc, char **argv)
{
    Display *display = XOpenDisplay(argc > 1 ? argv[1] : NULL);
    if (!display) {
        fprintf(stderr, "prompt_draw: cannot open the display\n");
        return 2;
    }
    int screen = DefaultScreen(display);
    unsigned long white = WhitePixel(display, screen), black = BlackPixel(display, screen);
    XSetWindowAttributes attributes = {0};
    attributes.background_pixel = white;
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, WIDTH, HEIGHT, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask,
                                  &attributes);
    GC text = XCreateGC(display, window, 0, NULL);
    XSetForeground(display, text, black);
    XSetBackground(display, text, white);
    GC blank = XCreateGC(display, window, 0, NULL);
    XSetForeground(display, blank, white);
    GC magenta = XCreateGC(display, window, 0, NULL);
    XSetForeground(display, magenta, 0xff00ff);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose)
            break;
    }
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);

    static const char words[] = "00012345 GET /api/v1/items 200 OK user=alice latency_ms=12 retrying the quick brown "
                                "fox jumps over the lazy dog [info] {\"id\": 42} src/TerminalGrid.cpp:142 done";
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        if (strncmp(line, "draw", 4) == 0) {
            int64_t flood_ns = (int64_t)atoi(line + 4) * 1000000;
            long steps = 0;
            int64_t flood_end = now_ns() + flood_ns;
            while (flood_ns > 0 && now_ns() < flood_end) {
                XCopyArea(display, window, window, text, 0, LINE, WIDTH, HEIGHT - LINE, 0, 0);
                int offset = (int)(steps * 7 % 40);
                XDrawImageString(display, window, text, 0, HEIGHT - 4, words + offset, (int)strlen(words) - offset);
                if (++steps % 16 == 0)
                    XSync(display, False);
            }
            XSync(display, False);
            int64_t before = now_ns();
            XFillRectangle(display, window, magenta, 0, HEIGHT - LINE, 48, LINE);
            XSync(display, False);
            int64_t after = now_ns();
            printf("drawn %lld %lld %ld\n", (long long)before, (long long)after, steps);
        } else if (strncmp(line, "clear", 5) == 0) {
            XFillRectangle(display, window, blank, 0, 0, WIDTH, HEIGHT);
            XSync(display, False);
            printf("cleared\n");
        } else {
            printf("error unknown command\n");
        }
        fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
