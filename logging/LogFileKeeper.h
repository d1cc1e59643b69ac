#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <ostream>
#include <string>

// Keeps the library's file sink going through outages (an unwritable folder, a full disk) and
// turns its file at midnight.
//
// The keeper lives in the sink's handlers and works under the lock of the sink's backend. A
// failure costs the file that one record and goes no further: the first of an outage is told on
// standard error, and every later record tries again.
class LogFileKeeper {
 public:
  using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_file_backend>;

  // Gives the sink a keeper for the rest of its life; namePattern is the one it was made with.
  static void attach(Sink& sink, const std::string& namePattern);

 private:
  LogFileKeeper(boost::log::sinks::text_file_backend& backend, const std::string& namePattern);

  void onFileOpened();
  // Whether the record about to be written is the first after a midnight.
  bool onRotationCheck();
  void onFileClosing(std::ostream& file);
  // Called while the sink's exception is being handled, with the errno that the failure left.
  void onFailure(int errorNumber);

  void nameNextFile();
  void reportOutage(const std::string& cause);

  boost::log::sinks::text_file_backend& backend;
  const boost::filesystem::path folder;
  const std::string namePattern;
  boost::filesystem::path currentFile;
  unsigned int filesBegun = 0;
  boost::log::sinks::file::rotation_at_time_point midnight{0, 0, 0};
  bool inOutage = false;
};
