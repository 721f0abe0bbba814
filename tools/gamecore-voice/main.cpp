// gamecore-voice: converts voice messages between raw 16-bit PCM (8 kHz mono),
// AMR and WAV with the game's own codec functions.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "voice/AmrCodec.h"

namespace {

const char kUsage[] =
    "usage: gamecore-voice VERB IN OUT\n"
    "Voice messages with the game client's codec.\n"
    "\n"
    "verbs:\n"
    "  pcm2amr IN OUT   raw 16-bit 8 kHz mono PCM to an AMR file\n"
    "  amr2pcm IN OUT   an AMR file to raw PCM\n"
    "  amr2wav IN OUT   an AMR file to a WAV file\n";

// An empty file succeeds with an empty vector; false means that the file could not be opened.
bool ReadFile(const char* path, std::vector<unsigned char>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A failed open sets the stream's fail bit and write() leaves it set, so the one test at the end
// covers opening too.
bool WriteFile(const char* path, const unsigned char* bytes, int size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes), size);
  return static_cast<bool>(out);
}

// Returns the failure status, so main can report and leave in one statement.
int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "gamecore-voice: %s %s\n", what, path);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* verb = argv[1];
  std::vector<unsigned char> input;
  if (!ReadFile(argv[2], &input)) return Fail("cannot read", argv[2]);
  const int size = static_cast<int>(input.size());
  // The codec calls take int lengths, so a larger input stops here, before size is used.
  if (input.size() > 0x7FFFFFFFu) return Fail("too large:", argv[2]);

  std::vector<unsigned char> output;
  int written = 0;
  if (!std::strcmp(verb, "pcm2amr")) {
    // The encoder is not told the buffer's size, so the buffer is made as large as the stated
    // maximum first.
    output.resize(static_cast<size_t>(AmrEncodedMaxSize(size)));
    written = pcmToAmrEndode(input.data(), size, output.data());
  } else if (!std::strcmp(verb, "amr2pcm") || !std::strcmp(verb, "amr2wav")) {
    const bool wav = !std::strcmp(verb, "amr2wav");
    const int needed = wav ? AmrWavSize(input.data(), size) : AmrDecodedSize(input.data(), size);
    // Zero or less is taken as a refusal, which also keeps a negative value out of the cast to
    // size_t.
    if (needed <= 0) return Fail("not an AMR file:", argv[2]);
    output.resize(static_cast<size_t>(needed));
    written = wav ? AmrToWav(input.data(), size, output.data(), needed)
                  : AmrToPcmDecode(input.data(), size, output.data(), needed);
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (written <= 0) return Fail("could not convert", argv[2]);
  // OUT is opened only now, so a failed conversion leaves an existing file untouched.
  if (!WriteFile(argv[3], output.data(), written)) return Fail("cannot write", argv[3]);
  return 0;
}
