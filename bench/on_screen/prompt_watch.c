/* prompt_watch: tells when a shell's prompt, drawn as a block of magenta cells, shows on an X screen.

   The on-screen benchmarks run it once per display and speak to it in lines on stdin/stdout:

     scan          -> "shown X Y" or "clear"        whether the root window holds the prompt now
     watch         -> "armed" or "shown-before X Y", then, once the prompt shows,
                      "seen MONO_NS REAL_NS RSS_KB X Y FETCHES PIXELS"
                      (CLOCK_MONOTONIC and CLOCK_REALTIME at detection, the resident memory of the
                      process named by `pid` read at that moment or -1, the run's first pixel, and
                      how many reads and pixels the watch took from the server)
     pid PID       -> (no answer) during a watch: the process whose memory "seen" reports; the
                      watch is armed before the program starts, so its id comes after "armed"
     cancel        -> "cancelled"                   ends a watch (the program died, or timed out)
     usage         -> "usage USER_NS SYS_NS READ_NS_PER_PIXEL"   this process's CPU time so far, and
                      what a read of the screen costs per pixel (also during a watch)

   It does not poll the screen. The DAMAGE extension sends an event when anything is drawn after the
   last take; the watcher takes the drawn region into a server-side set (no answer awaited; at most one
   take per --take-us) and later reads only those pixels (widened by three on each side, so that a run
   a new pixel completes is seen whole) through MIT-SHM into shared memory, and scans them. A read
   happens at once on a quiet screen. While a program keeps drawing, reads are spaced so that their
   copies take at most --duty percent of the server's time (default 2, and at least --min-gap-us
   apart), with one read sooner as soon as the drawing pauses for --pause-us (at most a tenth of the
   server's time): the prompt is mostly the last thing drawn for a while. What a read costs the server
   is taken per pixel from whole-screen reads on a quiet screen. This bounds what the watching steals
   from the program it watches; bench/on_screen/detector_delay measures the delay and the cost.

   The prompt is four pixels in a row on one scanline, each near (255, 0, 255), compared channel by
   channel: white, or a pattern that only looks magenta across pixel boundaries, never passes.

     prompt_watch DISPLAY [--duty PERCENT] [--min-gap-us N] [--pause-us N] [--take-us N]
     prompt_watch --check-rule       runs the pixel rule over a table of cases, exit status 0 when all hold */

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

/* ---- The pixel rule ---------------------------------------------------------------------------- */

static int is_magenta(uint32_t pixel)
{
    unsigned blue = pixel & 0xff, green = (pixel >> 8) & 0xff, red = (pixel >> 16) & 0xff;
    return red >= 0xf0 && blue >= 0xf0 && green <= 0x18;
}

/* Finds four magenta pixels in a row on one scanline of a 32-bit (blue, green, red, pad) image.
   Every run of four holds exactly one pixel whose column is 3 modulo 4, so only those are tried
   first. Returns 1 and the run's first pixel. */
static int find_magenta_run(const uint8_t *data, int width, int height, int stride, int *run_x, int *run_y)
{
    for (int y = 0; y < height; ++y) {
        const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
        for (int x = 3; x < width; x += 4) {
            if (!is_magenta(row[x]))
                continue;
            int left = x, right = x;
            while (left > 0 && is_magenta(row[left - 1]))
                --left;
            while (right + 1 < width && is_magenta(row[right + 1]))
                ++right;
            if (right - left + 1 >= 4) {
                *run_x = left;
                *run_y = y;
                return 1;
            }
        }
    }
    return 0;
}

/* The rule over a table of small images: what must pass and what must not. */
static int check_rule(void)
{
    enum { W = 12 };
    const uint32_t M = 0x00ff00ff, WHITE = 0x00ffffff, NEAR = 0x00f218f3, PINK = 0x00ff40ff;
    struct {
        const char *what;
        uint32_t row0[W], row1[W];
        int width, expect, x, y;
    } cases[] = {
        {"four magenta in a row", {0, 0, M, M, M, M}, {0}, W, 1, 2, 0},
        {"three are not enough", {M, M, M, 0, M, M, M}, {0}, W, 0, 0, 0},
        {"a white window (its bytes hold ff 00 ff across each pixel boundary)", {WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE},
         {WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE}, W, 0, 0, 0},
        {"near the colour, as a scaled or dithered cell draws it", {0, NEAR, NEAR, M, NEAR}, {0}, W, 1, 1, 0},
        {"pink is not magenta", {PINK, PINK, PINK, PINK, PINK}, {0}, W, 0, 0, 0},
        {"a run split over two scanlines", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, M, M}, {M, M}, W, 0, 0, 0},
        {"a run ending at the right edge", {0, 0, 0, 0, 0, 0, 0, 0, M, M, M, M}, {0}, W, 1, 8, 0},
        {"a run in a narrow image whose width is not a multiple of four", {0, M, M, M, M}, {0}, 5, 1, 1, 0},
        {"on the second scanline", {0}, {0, 0, 0, 0, 0, M, M, M, M, M}, W, 1, 5, 1},
    };
    int failures = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        uint32_t image[2 * W];
        memcpy(image, cases[i].row0, sizeof cases[i].row0);
        memcpy(image + W, cases[i].row1, sizeof cases[i].row1);
        int x = -1, y = -1;
        int found = find_magenta_run((const uint8_t *)image, cases[i].width, 2, W * 4, &x, &y);
        int ok = found == cases[i].expect && (!found || (x == cases[i].x && y == cases[i].y));
        printf("%s  %s (found %d at %d,%d)\n", ok ? "ok  " : "FAIL", cases[i].what, found, x, y);
        failures += !ok;
    }
    return failures == 0 ? 0 : 1;
}

/* ---- Clocks and the process watched ----------------------------------------------------------- */

static int64_t clock_ns(clockid_t clock)
{
    struct timespec now;
    clock_gettime(clock, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static long rss_kb_of(long pid)
{
    if (pid <= 0)
        return -1;
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/status", pid);
    FILE *status = fopen(path, "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, status))
        if (strncmp(line, "VmRSS:", 6) == 0) {
            kb = strtol(line + 6, NULL, 10);
            break;
        }
    fclose(status);
    return kb;
}

/* ---- The screen --------------------------------------------------------------------------------- */

typedef struct {
    Display *display;
    Window root;
    int width, height;
    XImage *image; /* shared memory the size of the whole root window */
    XShmSegmentInfo shm;
    Damage damage;
    XserverRegion parts, unread; /* the last take; all taken since the last read */
    int damage_event;
    int64_t take_spacing_ns, pause_ns, min_gap_ns;
    int duty_percent;
    /* What a read costs the server per pixel, taken from whole-screen reads while nothing else draws
       (the least seen): a read's round trip during a flood mostly waits behind the flood itself. */
    double read_ns_per_pixel;
    /* What the current watch has read. */
    long fetches, pixels;
} Watcher;

static void die(const char *message)
{
    fprintf(stderr, "prompt_watch: %s\n", message);
    exit(2);
}

static void open_screen(Watcher *screen, const char *name)
{
    screen->display = XOpenDisplay(name);
    if (!screen->display)
        die("cannot open the display");
    Display *display = screen->display;
    int major, minor, error_base;
    Bool pixmaps;
    if (!XShmQueryVersion(display, &major, &minor, &pixmaps))
        die("the X server has no MIT-SHM");
    if (!XDamageQueryExtension(display, &screen->damage_event, &error_base))
        die("the X server has no DAMAGE");
    int fixes_event;
    if (!XFixesQueryExtension(display, &fixes_event, &error_base))
        die("the X server has no XFIXES");
    XDamageQueryVersion(display, &major, &minor);
    XFixesQueryVersion(display, &major, &minor);

    int number = DefaultScreen(display);
    screen->root = RootWindow(display, number);
    screen->width = DisplayWidth(display, number);
    screen->height = DisplayHeight(display, number);
    Visual *visual = DefaultVisual(display, number);
    if (DefaultDepth(display, number) != 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00
        || visual->blue_mask != 0xff)
        die("the screen must be 24-bit true colour (red 0xff0000, green 0xff00, blue 0xff)");

    screen->image = XShmCreateImage(display, visual, 24, ZPixmap, NULL, &screen->shm, screen->width, screen->height);
    if (!screen->image || screen->image->bits_per_pixel != 32)
        die("cannot make a 32-bit shared image");
    screen->shm.shmid = shmget(IPC_PRIVATE, (size_t)screen->image->bytes_per_line * screen->height, IPC_CREAT | 0600);
    if (screen->shm.shmid < 0)
        die("shmget failed");
    screen->shm.shmaddr = screen->image->data = shmat(screen->shm.shmid, NULL, 0);
    screen->shm.readOnly = False;
    if (screen->shm.shmaddr == (void *)-1 || !XShmAttach(display, &screen->shm))
        die("cannot attach the shared memory");
    XSync(display, False);
    /* Gone with the last detach, whether this process ends well or not. */
    shmctl(screen->shm.shmid, IPC_RMID, NULL);

    screen->damage = XDamageCreate(display, screen->root, XDamageReportNonEmpty);
    screen->parts = XFixesCreateRegion(display, NULL, 0);
    screen->unread = XFixesCreateRegion(display, NULL, 0);
    XSync(display, False);
}

/* Reads a rectangle of the root window into the shared image (packed rows) and scans it. */
static int scan_rectangle(Watcher *screen, int x, int y, int width, int height, int *run_x, int *run_y)
{
    if (width <= 0 || height <= 0)
        return 0;
    XImage *image = screen->image;
    int full_width = image->width, full_height = image->height, full_stride = image->bytes_per_line;
    image->width = width;
    image->height = height;
    image->bytes_per_line = width * 4;
    Status status = XShmGetImage(screen->display, screen->root, image, x, y, AllPlanes);
    image->width = full_width;
    image->height = full_height;
    image->bytes_per_line = full_stride;
    if (!status)
        return 0;
    screen->fetches += 1;
    screen->pixels += (long)width * height;
    int found = find_magenta_run((const uint8_t *)image->data, width, height, width * 4, run_x, run_y);
    if (found) {
        *run_x += x;
        *run_y += y;
    }
    return found;
}

static int scan_all(Watcher *screen, int *run_x, int *run_y)
{
    int64_t started = clock_ns(CLOCK_MONOTONIC);
    long before = screen->pixels;
    int found = scan_rectangle(screen, 0, 0, screen->width, screen->height, run_x, run_y);
    if (screen->pixels > before) {
        double cost = (double)(clock_ns(CLOCK_MONOTONIC) - started) / (double)(screen->pixels - before);
        if (screen->read_ns_per_pixel == 0 || cost < screen->read_ns_per_pixel)
            screen->read_ns_per_pixel = cost;
    }
    return found;
}

static int64_t min64(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

static int64_t max64(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

static int clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

/* Moves what was drawn since the last take into the set still to be read (two small requests, no
   answer awaited); the next drawing sends a new event. */
static void take_damage(Watcher *screen)
{
    XDamageSubtract(screen->display, screen->damage, None, screen->parts);
    XFixesUnionRegion(screen->display, screen->unread, screen->unread, screen->parts);
}

/* Reads and scans what was taken: each rectangle when they are few and small, else their bounding box;
   then the set is empty again. */
static int scan_unread(Watcher *screen, int *run_x, int *run_y)
{
    int count = 0;
    XRectangle bounds;
    XRectangle *rectangles = XFixesFetchRegionAndBounds(screen->display, screen->unread, &count, &bounds);
    XFixesSetRegion(screen->display, screen->unread, NULL, 0);
    int found = 0;
    long area = 0;
    for (int i = 0; i < count; ++i)
        area += (long)(rectangles[i].width + 6) * rectangles[i].height;
    if (count > 0 && count <= 8 && area * 2 < (long)(bounds.width + 6) * bounds.height) {
        for (int i = 0; i < count && !found; ++i) {
            int left = clamp(rectangles[i].x - 3, 0, screen->width);
            int right = clamp(rectangles[i].x + rectangles[i].width + 3, 0, screen->width);
            int top = clamp(rectangles[i].y, 0, screen->height);
            int bottom = clamp(rectangles[i].y + rectangles[i].height, 0, screen->height);
            found = scan_rectangle(screen, left, top, right - left, bottom - top, run_x, run_y);
        }
    } else if (count > 0) {
        int left = clamp(bounds.x - 3, 0, screen->width);
        int right = clamp(bounds.x + bounds.width + 3, 0, screen->width);
        int top = clamp(bounds.y, 0, screen->height);
        int bottom = clamp(bounds.y + bounds.height, 0, screen->height);
        found = scan_rectangle(screen, left, top, right - left, bottom - top, run_x, run_y);
    }
    if (rectangles)
        XFree(rectangles);
    return found;
}

/* ---- The command loop --------------------------------------------------------------------------- */

static char pending_line[256];
static size_t pending_length;

/* Reads one command line from stdin without blocking past what is there; returns 1 with the line,
   0 when none is complete yet, -1 at the end of input. */
static int read_command(char *line, size_t size)
{
    for (;;) {
        char *newline = memchr(pending_line, '\n', pending_length);
        if (newline) {
            size_t length = (size_t)(newline - pending_line);
            size_t copied = length < size - 1 ? length : size - 1;
            memcpy(line, pending_line, copied);
            line[copied] = '\0';
            memmove(pending_line, newline + 1, pending_length - length - 1);
            pending_length -= length + 1;
            return 1;
        }
        if (pending_length == sizeof pending_line)
            pending_length = 0; /* an overlong line: drop it */
        struct pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0)
            return 0;
        ssize_t got = read(STDIN_FILENO, pending_line + pending_length, sizeof pending_line - pending_length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        pending_length += (size_t)got;
    }
}

static void print_usage(const Watcher *screen)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("usage %lld %lld %.3f\n", (long long)usage.ru_utime.tv_sec * 1000000000 + usage.ru_utime.tv_usec * 1000,
           (long long)usage.ru_stime.tv_sec * 1000000000 + usage.ru_stime.tv_usec * 1000,
           screen->read_ns_per_pixel);
    fflush(stdout);
}

/* Drops damage events already queued, so that the next one means drawing after this moment. */
static void drain_events(Watcher *screen)
{
    XSync(screen->display, False);
    while (XPending(screen->display)) {
        XEvent event;
        XNextEvent(screen->display, &event);
    }
}

static void watch(Watcher *screen)
{
    long pid = 0;
    int run_x = 0, run_y = 0;
    /* Stale events first, then forget the damage so far, then look at the whole screen: anything drawn
       after the forgetting either is in that look or sends a new event. */
    drain_events(screen);
    XDamageSubtract(screen->display, screen->damage, None, None);
    XFixesSetRegion(screen->display, screen->unread, NULL, 0);
    screen->fetches = screen->pixels = 0;
    if (scan_all(screen, &run_x, &run_y)) {
        printf("shown-before %d %d\n", run_x, run_y);
        fflush(stdout);
        return;
    }
    printf("armed\n");
    fflush(stdout);

    /* Drawing reported and not yet taken; taken and not yet read. */
    int reported = 0, unread = 0;
    int64_t last_take = clock_ns(CLOCK_MONOTONIC), budget_at = 0, quiet_read_at = 0;
    for (;;) {
        while (XPending(screen->display)) {
            XEvent event;
            XNextEvent(screen->display, &event);
            if (event.type == screen->damage_event + XDamageNotify)
                reported = 1;
        }
        int64_t now = clock_ns(CLOCK_MONOTONIC);
        if (reported && now - last_take >= screen->take_spacing_ns) {
            take_damage(screen);
            reported = 0;
            unread = 1;
            last_take = now;
        }
        /* A read is due when the budget allows one, or, sooner, once the drawing has paused: the
           prompt is mostly the last thing a program draws for a while. */
        int due = (unread || reported) && now >= budget_at;
        int paused = unread && !reported && now - last_take >= screen->pause_ns && now >= quiet_read_at;
        if (due || paused) {
            if (reported) {
                take_damage(screen);
                reported = 0;
                last_take = now;
            }
            unread = 0;
            long read_before = screen->pixels;
            if (scan_unread(screen, &run_x, &run_y)) {
                int64_t mono = clock_ns(CLOCK_MONOTONIC), real = clock_ns(CLOCK_REALTIME);
                long rss = rss_kb_of(pid);
                printf("seen %lld %lld %ld %d %d %ld %ld\n", (long long)mono, (long long)real, rss, run_x, run_y,
                       screen->fetches, screen->pixels);
                fflush(stdout);
                return;
            }
            /* Reads while the drawing goes on take at most duty_percent of the server's time; reads at
               pauses, at most a tenth. */
            double cost = (double)(screen->pixels - read_before) * screen->read_ns_per_pixel;
            int64_t gap = (int64_t)(cost * (100 - screen->duty_percent) / screen->duty_percent);
            int64_t ended = clock_ns(CLOCK_MONOTONIC);
            budget_at = ended + (gap > screen->min_gap_ns ? gap : screen->min_gap_ns);
            quiet_read_at = ended + (int64_t)(9 * cost);
            continue;
        }
        char line[256];
        int command = read_command(line, sizeof line);
        if (command < 0)
            exit(0);
        if (command > 0) {
            if (strcmp(line, "cancel") == 0) {
                printf("cancelled\n");
                fflush(stdout);
                return;
            }
            if (strncmp(line, "pid ", 4) == 0)
                pid = strtol(line + 4, NULL, 10);
            else if (strcmp(line, "usage") == 0)
                print_usage(screen);
            else {
                printf("error not during a watch\n");
                fflush(stdout);
            }
            continue;
        }
        /* Sleep until the next take, pause or budget, or until an event or a command comes. */
        int64_t wake = INT64_MAX;
        if (reported)
            wake = min64(wake, last_take + screen->take_spacing_ns);
        if (reported || unread)
            wake = min64(wake, budget_at);
        if (unread && !reported)
            wake = min64(wake, max64(last_take + screen->pause_ns, quiet_read_at));
        struct pollfd fds[2] = {{ConnectionNumber(screen->display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        /* Flushing may read events off the socket into the queue, where poll would not see them. */
        if (XPending(screen->display))
            continue;
        struct timespec timeout;
        if (wake != INT64_MAX) {
            int64_t left = wake - clock_ns(CLOCK_MONOTONIC);
            if (left < 0)
                left = 0;
            timeout.tv_sec = left / 1000000000;
            timeout.tv_nsec = left % 1000000000;
        }
        ppoll(fds, 2, wake != INT64_MAX ? &timeout : NULL, NULL);
    }
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "--check-rule") == 0)
        return check_rule();
    if (argc < 2) {
        fprintf(stderr, "usage: prompt_watch DISPLAY [--duty PERCENT] [--min-gap-us N] [--pause-us N] [--take-us N]"
                        " | --check-rule\n");
        return 2;
    }
    Watcher screen = {0};
    screen.take_spacing_ns = 200000;
    screen.pause_ns = 500000;
    screen.min_gap_ns = 1000000;
    screen.duty_percent = 2;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--min-gap-us") == 0)
            screen.min_gap_ns = strtoll(argv[i + 1], NULL, 10) * 1000;
        else if (strcmp(argv[i], "--pause-us") == 0)
            screen.pause_ns = strtoll(argv[i + 1], NULL, 10) * 1000;
        else if (strcmp(argv[i], "--take-us") == 0)
            screen.take_spacing_ns = strtoll(argv[i + 1], NULL, 10) * 1000;
        else if (strcmp(argv[i], "--duty") == 0)
            screen.duty_percent = clamp(atoi(argv[i + 1]), 1, 100);
        else
            die("unknown option");
    }
    open_screen(&screen, argv[1]);

    char line[256];
    for (;;) {
        int command = read_command(line, sizeof line);
        if (command < 0)
            return 0;
        if (command == 0) {
            struct pollfd input = {STDIN_FILENO, POLLIN, 0};
            poll(&input, 1, -1);
            continue;
        }
        int run_x = 0, run_y = 0;
        if (strcmp(line, "scan") == 0) {
            if (scan_all(&screen, &run_x, &run_y))
                printf("shown %d %d\n", run_x, run_y);
            else
                printf("clear\n");
        } else if (strcmp(line, "watch") == 0) {
            watch(&screen);
        } else if (strcmp(line, "cancel") == 0) {
            printf("cancelled\n"); /* the watch it meant had already ended */
        } else if (strncmp(line, "pid ", 4) == 0) {
            continue; /* for a watch that has already ended */
        } else if (strcmp(line, "usage") == 0) {
            print_usage(&screen);
        } else {
            printf("error unknown command\n");
        }
        fflush(stdout);
    }
}
