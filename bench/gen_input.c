/* Writes the benchmark's inputs, the same bytes on every run (fixed seed).
 *   gen_input crlf|lf|random BYTES FILE
 *   gen_input listing BYTES FILE        (CR LF text, each line numbered)
 *   gen_input ordered BYTES FILE        (the same, numbered 1, 2, 3 ...: no number repeats
 *                                        below about 3 MB)
 *   gen_input full BYTES FILE           (lines numbered 1 to 63999, each of BYTES/63999 bytes
 *                                        but at most 255 and CR LF: the largest listing
 *                                        BASIC can hold when BYTES is 16 MiB)
 *   gen_input files COUNT BYTES DIR     (DIR/f00000.bas ..., CR LF text)
 *   gen_input listings COUNT BYTES DIR  (the same, each line numbered)
 * Text is lines of 20 to 70 printable ASCII characters; the last line of a file takes what
 * is left of its size. A numbered line starts with its number, 10, 20 ... 63990 and then 10
 * again, and a blank: a BASIC listing, but for the number that starts over. Random bytes are uniform, so about one in 256 is a line feed. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint64_t state = 0x9E3779B97F4A7C15u;
static uint64_t next(void) {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1Du;
}

static unsigned char buf[1 << 20];
static size_t used;

static int put(FILE* out, unsigned char byte) {
  buf[used++] = byte;
  if (used < sizeof buf) return 0;
  used = 0;
  return fwrite(buf, 1, sizeof buf, out) != sizeof buf;
}

static int numbered;

static int text(FILE* out, uint64_t size, const char* eol) {
  const uint64_t eol_size = strlen(eol);
  unsigned number = 0;
  while (size > 0) {
    uint64_t line = 20 + next() % 51;
    if (size < line + eol_size + 20 + eol_size) line = size > eol_size ? size - eol_size : 0;
    uint64_t bits = next();
    uint64_t i = 0;
    if (numbered && line > 7) {
      char prefix[8];
      number = number % (numbered == 2 ? 63999 : 6399) + 1;
      const int n = snprintf(prefix, sizeof prefix, "%u ", numbered == 2 ? number : number * 10);
      for (; i < (uint64_t)n; ++i)
        if (put(out, (unsigned char)prefix[i])) return 1;
    }
    for (; i < line; ++i) {
      if (i % 8 == 0 && i != 0) bits = next();
      if (put(out, (unsigned char)(0x20 + (bits & 0xFF) % 95))) return 1;
      bits >>= 8;
    }
    size -= line;
    for (uint64_t i = 0; i < eol_size && size > 0; ++i, --size)
      if (put(out, (unsigned char)eol[i])) return 1;
  }
  return 0;
}

static int random_bytes(FILE* out, uint64_t size) {
  for (; size >= 8; size -= 8) {
    const uint64_t r = next();
    for (int i = 0; i < 8; ++i)
      if (put(out, (unsigned char)(r >> (8 * i)))) return 1;
  }
  for (const uint64_t r = next(); size > 0; --size)
    if (put(out, (unsigned char)(r >> (8 * size)))) return 1;
  return 0;
}

static int full_listing(FILE* out, uint64_t size) {
  uint64_t line = size / 63999;
  if (line > 257) line = 257;
  if (line < 10) line = 10;
  for (unsigned number = 1; number <= 63999; ++number) {
    char prefix[8];
    const int n = snprintf(prefix, sizeof prefix, "%u ", number);
    uint64_t i = 0;
    for (; i < (uint64_t)n; ++i)
      if (put(out, (unsigned char)prefix[i])) return 1;
    uint64_t bits = next();
    for (; i < line - 2; ++i) {
      if (i % 8 == 0) bits = next();
      if (put(out, (unsigned char)(0x20 + (bits & 0xFF) % 95))) return 1;
      bits >>= 8;
    }
    if (put(out, '\r') || put(out, '\n')) return 1;
  }
  return 0;
}

static int one_file(const char* kind, uint64_t size, const char* name) {
  FILE* out = fopen(name, "wb");
  if (out == NULL) {
    perror(name);
    return 1;
  }
  used = 0;
  numbered = strcmp(kind, "listing") == 0 ? 1 : strcmp(kind, "ordered") == 0 ? 2 : 0;
  int bad = strcmp(kind, "random") == 0 ? random_bytes(out, size)
            : strcmp(kind, "full") == 0 ? full_listing(out, size)
                                        : text(out, size, strcmp(kind, "lf") == 0 ? "\n" : "\r\n");
  bad |= fwrite(buf, 1, used, out) != used;
  bad |= fclose(out) != 0;
  if (bad) perror(name);
  return bad;
}

int main(int argc, char** argv) {
  const int many = strcmp(argv[argc > 1 ? 1 : 0], "files") == 0 ||
                   strcmp(argv[argc > 1 ? 1 : 0], "listings") == 0;
  if (argc == 4 && !many) return one_file(argv[1], strtoull(argv[2], NULL, 10), argv[3]);
  if (argc == 5 && many) {
    const unsigned long count = strtoul(argv[2], NULL, 10);
    const uint64_t size = strtoull(argv[3], NULL, 10);
    char name[4096];
    for (unsigned long i = 0; i < count; ++i) {
      snprintf(name, sizeof name, "%s/f%05lu.bas", argv[4], i);
      if (one_file(strcmp(argv[1], "files") == 0 ? "crlf" : "listing", size, name)) return 1;
    }
    return 0;
  }
  fprintf(stderr, "usage: gen_input crlf|lf|random|listing|ordered|full BYTES FILE | files|listings COUNT BYTES DIR\n");
  return 2;
}
