/* Runs a command and prints its peak resident memory, and with -c its CPU time.
 *
 *   peak_rss [-o FILE] [-c FILE] COMMAND [ARG...]
 *
 * The command is forked and exec'd directly (no shell), and the figure is the child's
 * ru_maxrss from wait4(), in KiB. Reading VmHWM from /proc/<pid>/status would race with the
 * child's exit; wait4() hands over the final value.
 *
 * The kernel keeps the larger of the forked copy's peak and the exec'd program's, so the
 * launcher has to stay much smaller than what it measures: it is plain C, allocates nothing
 * before the fork and is best linked statically. It warns when its own peak is not small beside
 * the child's.
 *
 * -c FILE writes the CPU time, user and system, of the child and of every descendant it
 * waited for, in microseconds (wait4 hands over their sum).
 *
 * With -o the figure goes to FILE as a bare number, otherwise to stderr as a sentence; the
 * child's stdin, stdout and stderr are left alone. The exit status is the child's (128 + the
 * signal number when it was killed), or 127 when it could not be started.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/* The launcher's resident memory right now (VmRSS), in KiB, or -1 when it cannot be read.
 * This, not its own ru_maxrss, is what the forked copy starts from: ru_maxrss would also hold
 * the peak of whatever started the launcher, since that is kept across exec as well. */
static long own_resident_kib(void) {
  char text[4096];
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t used = 0;
  for (;;) {
    const ssize_t got = read(fd, text + used, sizeof text - 1 - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += (size_t)got;
    if (used == sizeof text - 1) break;
  }
  close(fd);
  text[used] = '\0';
  const char* field = strstr(text, "\nVmRSS:");
  return field != NULL ? strtol(field + 7, NULL, 10) : -1;
}

int main(int argc, char** argv) {
  const char* out_name = NULL;
  const char* cpu_name = NULL;
  int first = 1;
  while (first + 1 < argc && (strcmp(argv[first], "-o") == 0 || strcmp(argv[first], "-c") == 0)) {
    *(argv[first][1] == 'o' ? &out_name : &cpu_name) = argv[first + 1];
    first += 2;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: %s [-o FILE] [-c FILE] COMMAND [ARG...]\n", argv[0]);
    return 2;
  }

  const long own_kib = own_resident_kib();

  const pid_t child = fork();
  if (child < 0) {
    perror("peak_rss: fork");
    return 127;
  }
  if (child == 0) {
    execvp(argv[first], argv + first);
    fprintf(stderr, "peak_rss: %s: %s\n", argv[first], strerror(errno));
    _exit(127);
  }

  int status = 0;
  struct rusage usage;
  pid_t got;
  do {
    got = wait4(child, &status, 0, &usage);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    perror("peak_rss: wait4");
    return 127;
  }

  const long peak_kib = usage.ru_maxrss;
  if (own_kib * 2 > peak_kib) {
    fprintf(stderr, "peak_rss: warning: the launcher's own %ld KiB is not small beside %ld KiB\n",
            own_kib, peak_kib);
  }
  if (out_name != NULL) {
    FILE* out = fopen(out_name, "w");
    if (out == NULL || fprintf(out, "%ld\n", peak_kib) < 0 || fclose(out) != 0) {
      perror("peak_rss: writing the figure");
      return 127;
    }
  } else {
    fprintf(stderr, "peak resident memory: %ld KiB\n", peak_kib);
  }

  if (cpu_name != NULL) {
    const long long cpu_us =
        (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
        usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    FILE* out = fopen(cpu_name, "w");
    if (out == NULL || fprintf(out, "%lld\n", cpu_us) < 0 || fclose(out) != 0) {
      perror("peak_rss: writing the CPU time");
      return 127;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}
