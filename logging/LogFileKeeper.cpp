#include "logging/LogFileKeeper.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <exception>
#include <iostream>
#include <memory>
#include <system_error>

namespace {

std::string causeOf(const boost::filesystem::path& file, int errorNumber) {
  return file.string() + ": " + std::generic_category().message(errorNumber);
}

}  // namespace

void LogFileKeeper::attach(Sink& sink, const std::string& namePattern) {
  auto& backend = *sink.locked_backend();
  const std::shared_ptr<LogFileKeeper> keeper(new LogFileKeeper(backend, namePattern));
  backend.set_open_handler([keeper](std::ostream&) { keeper->onFileOpened(); });
  backend.set_time_based_rotation([keeper] { return keeper->onRotationCheck(); });
  backend.set_close_handler([keeper](std::ostream& file) { keeper->onFileClosing(file); });
  sink.set_exception_handler([keeper, &sink] {
    const int errorNumber = errno;
    // The one handler that the sink may call without its (recursive) lock.
    const auto lock = sink.locked_backend();
    keeper->onFailure(errorNumber);
  });
}

LogFileKeeper::LogFileKeeper(boost::log::sinks::text_file_backend& backend,
                             const std::string& namePattern)
    : backend(backend), folder(boost::filesystem::current_path()), namePattern(namePattern) {
  nameNextFile();
}

void LogFileKeeper::onFileOpened() {
  // On a full disk the sink opens its still empty file again for every record.
  if (backend.get_current_file_name() == currentFile) return;
  currentFile = backend.get_current_file_name();
  ++filesBegun;
  nameNextFile();

  // The predicate's clock starts at its first call, which the sink would make only with the
  // file's second record.
  midnight = boost::log::sinks::file::rotation_at_time_point(0, 0, 0);
  midnight();
}

bool LogFileKeeper::onRotationCheck() {
  // The sink asks only when its last record has reached the file.
  inOutage = false;
  return midnight();
}

void LogFileKeeper::onFileClosing(std::ostream& file) {
  // A failed write raises nothing; the sink just closes the file at the next record.
  if (!file.flush()) reportOutage(causeOf(currentFile, errno));
}

void LogFileKeeper::onFailure(int errorNumber) {
  try {
    throw;
  } catch (const boost::filesystem::filesystem_error& error) {
    // The sink calls every failed open an input/output error; errno knows the reason.
    const bool failedOpen = error.code() == boost::system::errc::io_error && errorNumber != 0;
    reportOutage(failedOpen ? causeOf(error.path1(), errorNumber) : error.what());
  } catch (const std::exception& error) {
    reportOutage(error.what());
  }
  // Left in its failed state, the sink would lose the next record to a file without a name.
  backend.rotate_file();
}

// The sink's own counter counts failed attempts too, and the gaps would look like missing files.
void LogFileKeeper::nameNextFile() {
  backend.set_file_name_pattern(
      folder / boost::replace_first_copy(namePattern, "%N", std::to_string(filesBegun)));
}

void LogFileKeeper::reportOutage(const std::string& cause) {
  if (inOutage) return;
  inOutage = true;
  std::cerr << "The log file cannot be written (" + cause + "); going on with the console only.\n";
}
