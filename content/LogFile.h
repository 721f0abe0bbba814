// The run log "log.txt" in the writable folder: every log line of a run, up to
// kMaxLines, with the previous run's log kept in a text buffer for submission.
// One process-wide instance installed as the engine log's line hook; print runs
// under the log's lock on whatever thread logged.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class LogFile {
 public:
  // Lines written per run: enough for a launch and a short session, small
  // enough that posting the file stays cheap.
  static constexpr int kMaxLines = 301;
  // The previous run's log is kept up to this many bytes (with its zero).
  static constexpr std::size_t kPreviousLogBytes = 10240;
  // Shorter previous logs carry nothing worth sending (a launch banner).
  static constexpr long kMinKeptLogBytes = 512;

  static LogFile* sharedLogFile();

  // Hooks the engine log. buffer (borrowed, at least kPreviousLogBytes; the
  // resource service's log buffer) receives the previous run's log on the
  // first line; null keeps it in a buffer of our own.
  void Install(char* buffer);
  // The same buffer choice without hooking the log, for a host whose own hook
  // hands lines to print.
  void UseBuffer(char* buffer);
  // Unhooks and closes the file; the next Install starts a new run.
  void Uninstall();

  // Appends one line (see the class comment for the limits).
  void print(const char* text);

  // The previous run's log text; empty before the first line of this run.
  const char* GetPreviousLog() const { return m_buffer; }
  int GetLineCount() const { return m_lines; }

 private:
  LogFile() = default;
  void OpenForRun();

  std::FILE* m_file = nullptr;
  bool m_opened = false;
  int m_lines = 0;
  char* m_buffer = m_ownBuffer;
  char m_ownBuffer[kPreviousLogBytes] = {0};
};
