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
   millisecond (a drawing reported sooner is read when that millisecond is over), and every 20 ms
   besides; a read is one XShmGetImage of the area into a segment kept
   between reads (XGetImage where the server has no MIT-SHM), scanned in place. A read and its scan
   take about a millisecond for a 700 x 800 area: the time from the pixels being on the screen to
   their being seen is the watcher's error, and it must not grow with the machine's load (a read
   of 30 ms, sharing a core with a busy loop, added up to twice that to every figure). */

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <math.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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

/* The area's pixels, read into one shared segment re-made when the area changes. */
static XImage* shared_image;
static XShmSegmentInfo shared_segment;
static int shared_w, shared_h, have_shm = -1;

static void drop_shared_image(void)
{
    if (!shared_image) {
        return;
    }
    XShmDetach(display, &shared_segment);
    XSync(display, False);
    shmdt(shared_segment.shmaddr);
    shared_image->data = NULL;
    XDestroyImage(shared_image);
    shared_image = NULL;
}

static XImage* read_area(int* shared)
{
    if (have_shm < 0) {
        int major, minor;
        Bool pixmaps;
        have_shm = XShmQueryVersion(display, &major, &minor, &pixmaps) ? 1 : 0;
    }
    *shared = 0;
    if (have_shm) {
        if (shared_image && (shared_w != area_w || shared_h != area_h)) {
            drop_shared_image();
        }
        if (!shared_image) {
            int screen = DefaultScreen(display);
            shared_image = XShmCreateImage(display, DefaultVisual(display, screen), (unsigned)DefaultDepth(display, screen),
                                           ZPixmap, NULL, &shared_segment, (unsigned)area_w, (unsigned)area_h);
            if (shared_image) {
                shared_segment.shmid = shmget(IPC_PRIVATE, (size_t)shared_image->bytes_per_line * (size_t)area_h, IPC_CREAT | 0600);
                shared_segment.shmaddr = shared_segment.shmid < 0 ? (char*)-1 : shmat(shared_segment.shmid, NULL, 0);
                if (shared_segment.shmaddr == (char*)-1) {
                    XDestroyImage(shared_image);
                    shared_image = NULL;
                } else {
                    shared_image->data = shared_segment.shmaddr;
                    shared_segment.readOnly = False;
                    XShmAttach(display, &shared_segment);
                    XSync(display, False);
                    shmctl(shared_segment.shmid, IPC_RMID, NULL);
                    shared_w = area_w;
                    shared_h = area_h;
                }
            }
        }
        if (shared_image && XShmGetImage(display, root, shared_image, area_x, area_y, AllPlanes)) {
            *shared = 1;
            return shared_image;
        }
    }
    return XGetImage(display, root, area_x, area_y, (unsigned)area_w, (unsigned)area_h, AllPlanes, ZPixmap);
}

/* 32-bit pixels in the client's order are read in place; any other layout through XGetPixel. */
static unsigned long pixel_at(XImage* image, int direct, int x, int y)
{
    if (direct) {
        return ((const uint32_t*)(const void*)(image->data + (size_t)y * (size_t)image->bytes_per_line))[x];
    }
    return XGetPixel(image, x, y);
}

static int pixel_matches(XImage* image, int direct, int x, int y)
{
    if (y < 0 || y >= area_h) {
        return 0;
    }
    unsigned long pixel = pixel_at(image, direct, x, y);
    return matches((int)((pixel >> 16) & 0xff), (int)((pixel >> 8) & 0xff), (int)(pixel & 0xff));
}

/* COLOUR_WATCH_DUMP=FILE: the area as it was read when the colour was found, as a PPM, with where. */
static void dump_found(XImage* image, int direct, int x, int y, int run)
{
    const char* path = getenv("COLOUR_WATCH_DUMP");
    if (!path) {
        return;
    }
    FILE* out = fopen(path, "wb");
    if (!out) {
        return;
    }
    fprintf(out, "P6\n# found at %d,%d, %d pixels\n%d %d\n255\n", x, y, run, area_w, area_h);
    for (int row = 0; row < area_h; ++row) {
        for (int column = 0; column < area_w; ++column) {
            unsigned long pixel = pixel_at(image, direct, column, row);
            unsigned char rgb[3] = {(unsigned char)(pixel >> 16), (unsigned char)(pixel >> 8), (unsigned char)pixel};
            fwrite(rgb, 1, 3, out);
        }
    }
    fclose(out);
}

static int shows_colour(void)
{
    int shared = 0;
    XImage* image = read_area(&shared);
    if (!image) {
        return 0;
    }
    /* In place only for 32-bit pixels, red green blue in the low three bytes, in this machine's order. */
    const uint16_t probe = 1;
    const int little = *(const unsigned char*)&probe == 1;
    const int direct = image->bits_per_pixel == 32 && image->byte_order == (little ? LSBFirst : MSBFirst) &&
                       image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
    int found = 0;
    for (int y = 0; y < area_h && !found; ++y) {
        int run = 0;
        uint32_t last_pixel = 0;
        int last_matched = 0, have_last = 0;
        for (int x = 0; x < area_w && !found; ++x) {
            unsigned long pixel = pixel_at(image, direct, x, y);
            /* Neighbouring pixels are mostly alike: one answer per distinct pixel in a row. */
            int matched;
            if (have_last && (uint32_t)pixel == last_pixel) {
                matched = last_matched;
            } else {
                matched = matches((int)((pixel >> 16) & 0xff), (int)((pixel >> 8) & 0xff), (int)(pixel & 0xff));
                last_pixel = (uint32_t)pixel;
                last_matched = matched;
                have_last = 1;
            }
            if (matched) {
                ++run;
                continue;
            }
            /* The run ends at x, inside the area; it began inside it too when x - run > 0. A thing
               as low as a row of a list: the same colour is not found 40 pixels above or below the
               run's middle (a large surface of a colour near it is not it). */
            if (run >= want_min && run <= want_max && x - run > 0) {
                int middle = x - run / 2;
                found = !pixel_matches(image, direct, middle, y - 40) && !pixel_matches(image, direct, middle, y + 40);
                if (found) {
                    dump_found(image, direct, x - run, y, run);
                }
            }
            run = 0;
        }
    }
    if (!shared) {
        XDestroyImage(image);
    }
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

/* Whether any drawing was reported. */
static int drain_damage(int damage_event)
{
    int damaged = 0;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damage_event + XDamageNotify) {
            XDamageSubtract(display, ((XDamageNotifyEvent*)&event)->damage, None, None);
            damaged = 1;
        }
    }
    return damaged;
}

static void wait_for_colour(int timeout_ms, int64_t start, int damage_event)
{
    int64_t deadline = start + (int64_t)timeout_ms * 1000000;
    int64_t last_read = 0;
    /* A drawing reported within a millisecond of the last read is read as soon as that millisecond
       is over: a window's frame reaches the server as several puts, each reported, and the one
       that completes the picture often comes right after a read the first one started. */
    int unread = 1;
    for (;;) {
        int64_t now = now_ns();
        if ((unread && now - last_read >= 1000000) || now - last_read >= 20000000) {
            last_read = now;
            unread = 0;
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
        int64_t wait_ns = unread ? 1000000 - (now_ns() - last_read) : 20000000 - (now_ns() - last_read);
        if (XPending(display) || wait_ns < 0) {
            wait_ns = 0;
        }
        struct timespec wait = {0, (long)wait_ns};
        ppoll(&watched, 1, &wait, NULL);
        if (drain_damage(damage_event)) {
            unread = 1;
        }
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
