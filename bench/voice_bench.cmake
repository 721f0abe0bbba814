gamecore_bench(voice_bench
  SOURCES voice_bench.cpp
  LIBS gamecore_voice PkgConfig::OPENCORE_AMRNB)
