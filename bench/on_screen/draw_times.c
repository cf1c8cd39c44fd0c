/* draw_times: prints when the screen is drawn inside one rectangle, one line per drawing.
     draw_times DISPLAY X Y W H
   Each line is the CLOCK_MONOTONIC time in nanoseconds at which the X server reported drawing (DAMAGE,
   raw rectangles on the root window and every window below it) that touches the rectangle; drawings
   reported together within a millisecond count once. It runs until it is killed or its output closes.
   The huge-file benchmark runs it over a pane that prints every 50 ms and reads the gaps between the
   lines: a gap far over 50 ms is a time the window was not drawn. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int64_t now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: draw_times DISPLAY X Y W H\n");
        return 2;
    }
    Display *display = XOpenDisplay(argv[1]);
    if (!display) {
        fprintf(stderr, "draw_times: cannot open the display\n");
        return 2;
    }
    const int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
    int damage_event, error_base;
    if (!XDamageQueryExtension(display, &damage_event, &error_base)) {
        fprintf(stderr, "draw_times: the X server has no DAMAGE\n");
        return 2;
    }
    XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
    XFlush(display);
    int64_t last = 0;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != damage_event + XDamageNotify)
                continue;
            const XRectangle *r = &((const XDamageNotifyEvent *)&event)->area;
            if (r->x < x + w && r->x + r->width > x && r->y < y + h && r->y + r->height > y) {
                const int64_t when = now_ns();
                if (when - last >= 1000000) {
                    if (printf("%lld\n", (long long)when) < 0 || fflush(stdout) != 0)
                        return 0;
                    last = when;
                }
            }
        }
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 1000);
    }
}
