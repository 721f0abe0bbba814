/*
 * Writes hooked log lines to a file that is opened lazily by the first line. That first print also
 * copies the old file into the buffer, which must happen before the "w" open empties it. Uninstall
 * resets the state so that the next print repeats this.
 */
#include "content/LogFile.h"

#include <cstring>

#include "engine/FileService.h"
#include "engine/Log.h"

namespace {

void LogLineHook(const char* line, void* context) { static_cast<LogFile*>(context)->print(line); }

}  // namespace

LogFile* LogFile::sharedLogFile() {
  static LogFile s_instance;
  return &s_instance;
}

void LogFile::Install(char* buffer) {
  UseBuffer(buffer);
  engine::SetLogLineHook(&LogLineHook, this);
}

void LogFile::UseBuffer(char* buffer) {
  m_buffer = buffer ? buffer : m_ownBuffer;
  m_buffer[0] = '\0';
}

void LogFile::Uninstall() {
  engine::SetLogLineHook(nullptr, nullptr);
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  m_opened = false;
  m_lines = 0;
}

void LogFile::OpenForRun() {
  // Set before opening, so a file that cannot be opened is not retried on every line.
  m_opened = true;
  m_lines = 0;
  const std::string path = engine::FileService::sharedFileService()->getWritablePath() + "log.txt";
  if (std::FILE* previous = std::fopen(path.c_str(), "rb")) {
    long n = 0;
    if (std::fseek(previous, 0, SEEK_END) == 0) n = std::ftell(previous);
    std::rewind(previous);
    if (n > kMinKeptLogBytes) {
      // Keeps the beginning of the old log: 20000 bytes yield 10239 plus the zero, 600 yield all
      // 600.
      const std::size_t want = n >= static_cast<long>(kPreviousLogBytes) ? kPreviousLogBytes - 1 : std::size_t(n);
      const std::size_t got = std::fread(m_buffer, 1, want, previous);
      m_buffer[got] = '\0';
    }
    m_buffer[kPreviousLogBytes - 1] = '\0';
    std::fclose(previous);
  }
  m_file = std::fopen(path.c_str(), "w");
}

void LogFile::print(const char* text) {
  if (m_lines >= kMaxLines) return;
  if (!m_opened) OpenForRun();
  if (!m_file) return;
  std::fputs(text ? text : "", m_file);
  std::fputc('\n', m_file);
  ++m_lines;
  // Every tenth line waits for the next one: fewer flushes on a chatty launch.
  if (m_lines % 10 != 0) std::fflush(m_file);
}
