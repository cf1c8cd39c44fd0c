/* pty_drain: the pseudo-terminal's own ceiling for the terminal pane benchmark. It starts `cat FILE`
   on a cooked pseudo-terminal (the line discipline as a shell's program meets it: output processing
   on, newlines becoming CR LF), reads the master side in 64 KiB reads and throws the bytes away, and
   prints the seconds from just before the start to the child's end and the bytes read:

     pty_drain FILE    ->  "SECONDS BYTES" */

#define _GNU_SOURCE
#include <pty.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: pty_drain FILE\n");
        return 2;
    }
    struct winsize size = {40, 120, 0, 0};
    const double start = now_seconds();
    int master = -1;
    pid_t child = forkpty(&master, NULL, NULL, &size);
    if (child < 0) {
        perror("pty_drain: forkpty");
        return 1;
    }
    if (child == 0) {
        execl("/bin/cat", "cat", argv[1], (char *)NULL);
        _exit(127);
    }
    static char buffer[1 << 16];
    long long total = 0;
    for (;;) {
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            break; /* EIO once the child has closed its side */
        total += got;
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double elapsed = now_seconds() - start;
    close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "pty_drain: cat failed\n");
        return 1;
    }
    printf("%.6f %lld\n", elapsed, total);
    return 0;
}
