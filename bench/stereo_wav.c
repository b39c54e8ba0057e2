/* Makes a stereo copy of a mono 16-bit PCM WAV file, the same samples in both channels,
 * and prints its playing time in microseconds: the recording a tape deck gives a computer's
 * line input, for the benchmark of reading recordings.
 *
 *   stereo_wav IN.wav OUT.wav
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Builds the value byte by byte, so the result does not depend on the host's byte order. Each byte
   is widened to 32 bits before its shift, because a p[3] of 0x80 or more shifted by 24 would not
   fit a signed int. */
static uint32_t le32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
static void put16(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}

static int fail(const char* what) {
  fprintf(stderr, "stereo_wav: %s\n", what);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: stereo_wav IN.wav OUT.wav");
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) return fail("cannot open the input");
  unsigned char head[12], chunk[8], fmt[16];
  if (fread(head, 1, 12, in) != 12 || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0)
    return fail("not a WAV file");
  uint32_t rate = 0, data_size = 0;
  /* Walks the chunks in file order and stops at "data" with the stream standing on the first
     sample, where the copy loop below starts reading. */
  for (;;) {
    if (fread(chunk, 1, 8, in) != 8) return fail("no data chunk");
    const uint32_t size = le32(chunk + 4);
    if (memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || fread(fmt, 1, 16, in) != 16) return fail("short fmt chunk");
      if (fmt[0] != 1 || fmt[1] != 0 || fmt[2] != 1 || fmt[3] != 0 || fmt[14] != 16 || fmt[15] != 0)
        return fail("not mono 16-bit PCM");
      rate = le32(fmt + 4);
      /* Steps over whatever follows the 16 bytes just read, plus the pad byte that RIFF puts after
         a chunk of odd size: a size of 18 skips 2 bytes, a size of 16 none. */
      if (fseek(in, (long)(size - 16 + (size & 1)), SEEK_CUR) != 0) return fail("bad fmt chunk");
    } else if (memcmp(chunk, "data", 4) == 0) {
      data_size = size;
      break;
    } else if (fseek(in, (long)(size + (size & 1)), SEEK_CUR) != 0) {
      return fail("bad chunk");
    }
  }
  /* This also catches a fmt chunk that gives a rate of 0, which would divide by zero in the
     playing time. */
  if (rate == 0) return fail("no fmt chunk before the data");
  FILE* out = fopen(argv[2], "wb");
  if (out == NULL) return fail("cannot create the output");
  unsigned char header[44];
  memcpy(header, "RIFF", 4);
  put32(header + 4, 36 + 2 * data_size);
  memcpy(header + 8, "WAVEfmt ", 8);
  put32(header + 16, 16);
  put16(header + 20, 1);  /* PCM */
  put16(header + 22, 2);  /* stereo */
  put32(header + 24, rate);
  /* Bytes per second: two channels of two bytes for each sample period. */
  put32(header + 28, rate * 4);
  put16(header + 32, 4);
  put16(header + 34, 16);
  memcpy(header + 36, "data", 4);
  put32(header + 40, 2 * data_size);
  if (fwrite(header, 1, 44, out) != 44) return fail("write error");
  static unsigned char mono[1 << 16], stereo[1 << 17];
  for (uint32_t left = data_size; left > 0;) {
    const size_t want = left < sizeof mono ? left : sizeof mono;
    const size_t got = fread(mono, 1, want, in);
    /* The buffer size is even, so an odd count can only come from a data chunk of odd size, which
       would end in half a sample. */
    if (got != want || got % 2 != 0) return fail("data cut short");
    for (size_t i = 0; i < got; i += 2) {
      /* Each 2-byte sample becomes a 4-byte frame: the one at mono + 2 goes to stereo + 4 and
         stereo + 6. */
      memcpy(stereo + 2 * i, mono + i, 2);
      memcpy(stereo + 2 * i + 2, mono + i, 2);
    }
    if (fwrite(stereo, 1, 2 * got, out) != 2 * got) return fail("write error");
    left -= (uint32_t)got;
  }
  if (fclose(out) != 0) return fail("write error");
  fclose(in);
  /* The product is taken in 64 bits, since a few thousand samples times 1000000 already pass 32.
     For example, 88200 bytes at 44100 Hz are 44100 samples, so 1000000 is printed. */
  printf("%llu\n", (unsigned long long)((uint64_t)(data_size / 2) * 1000000u / rate));
  return 0;
}
