// Pieces of the AMR conversion that only it, its tests and its benchmark use.
// Pure functions; any thread.
#pragma once

// The recording's gain shift over the whole 16-bit samples of pcm: how many
// doublings bring the scanned running value to a bit of 0x8FFF; 0 for silence.
int AmrGainShift(const unsigned char* pcm, int byteCount);

// Payload bytes after the header byte of an AMR frame of frameType (0-15).
int AmrFramePayloadBytes(int frameType);
