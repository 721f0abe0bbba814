// Conversion of voice messages between 16-bit PCM (8 kHz mono), AMR-NB files
// ("#!AMR\n" storage format, 12.2 kbit/s) and WAV. Plain functions with no
// shared state: each call starts and ends its own codec instance, any thread.
#pragma once

// Bytes of one 20 ms frame of PCM: 160 samples of 16 bits.
constexpr int kPcmFrameBytes = 320;
// "#!AMR\n" at the start of every AMR file.
constexpr int kAmrMagicBytes = 6;
// The canonical PCM WAV header that AmrToWav writes.
constexpr int kWavHeaderBytes = 44;

extern "C" {

// Encodes every whole 320-byte frame of samples (a trailing partial frame is
// dropped) and returns the AMR byte count written to destination. destination
// may be samples itself (the output never overtakes the input); otherwise it
// must hold AmrEncodedMaxSize(byteCount) bytes. 0 when the codec fails.
__attribute__((visibility("default"))) int pcmToAmrEndode(const unsigned char* samples, int byteCount,
                                                          unsigned char* destination);

// Reads the whole PCM file, encodes it and writes the AMR file. 0 on success;
// 1 if the input cannot be read or is empty, or the output cannot be written.
__attribute__((visibility("default"))) int changePcmToAmrAndSave(const char* pcmPath, const char* amrPath);

// Decodes AMR to PCM (160 samples per frame) into destination, which holds
// capacity bytes. Returns the PCM byte count; 0 when the magic is missing or
// the destination is smaller than AmrDecodedSize says (nothing is written then).
__attribute__((visibility("default"))) int AmrToPcmDecode(const unsigned char* amr, int byteCount,
                                                          unsigned char* destination, int capacity);

// As AmrToPcmDecode, behind a 44-byte WAV header; returns the PCM byte count
// plus 44, or 0 (nothing written) when the magic is missing or capacity is short.
__attribute__((visibility("default"))) int AmrToWav(const unsigned char* amr, int byteCount,
                                                    unsigned char* destination, int capacity);

}  // extern "C"

// Largest AMR output for byteCount bytes of PCM.
int AmrEncodedMaxSize(int byteCount);
// PCM bytes that decoding amr will produce; 0 without the magic.
int AmrDecodedSize(const unsigned char* amr, int byteCount);
// Bytes AmrToWav needs: AmrDecodedSize + 44, or 0 without the magic.
int AmrWavSize(const unsigned char* amr, int byteCount);
