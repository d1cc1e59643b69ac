#pragma once

#include <boost/log/core.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>
#include <boost/program_options.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <locale>
#include <stdexcept>
#include <string>

#include "logging/Logger.h"

// The start-up that the client and the server share: global locale, command line, option
// list, logger, worker, then a wait on the worker for the rest of the process. Worker is
// ClientProcessor or ServerProcessor; defaultDevice is the device used when none is given.
//
// Exit status: 0 after the option list, 1 after a start-up failure (its text on standard
// error). Once the worker runs, the process ends only from outside.
template <class Worker>
int runProgram(int argc, char** argv, const std::string& defaultDevice) {
  constexpr int kDefaultAddress = 100;
  constexpr int kDefaultBaudRate = 115200;
  constexpr int kDefaultLevel = 0;

  // The user's locale governs how option values are read. When LANG and the like name a
  // locale that is not installed, the classic one is the only one left to use.
  try {
    std::locale::global(std::locale(""));
  } catch (const std::runtime_error& error) {
    std::cerr << "The user's default locale cannot be made (" << error.what()
              << "); going on with the classic locale.\n";
    std::locale::global(std::locale::classic());
  }

  try {
    int address = kDefaultAddress;
    std::string device = defaultDevice;
    int baudRate = kDefaultBaudRate;
    int level = kDefaultLevel;

    namespace po = boost::program_options;
    // The help texts name the defaults in their own words, so no value carries a default.
    const std::string deviceText = "serial device '" + defaultDevice + "' or '/dev/ttyUSB0'";
    po::options_description description("Allowed options");
    description.add_options()                                                   //
        ("help,h", "print usage message")                                       //
        ("address,a", po::value<int>(&address), "modbus unit address '1-127'")  //
        ("device,d", po::value<std::string>(&device), deviceText.c_str())       //
        ("baudrate,b", po::value<int>(&baudRate), "serial baudrate '115200'")   //
        ("verbose,v", po::value<int>(&level), "debug information level '0-3' 0=debug, 3=error");

    po::variables_map options;
    po::store(po::parse_command_line(argc, argv, description), options);
    po::notify(options);

    if (options.count("help") != 0) {
      // No sink of the program exists yet: the library's default sink prints this on stdout.
      BOOST_LOG_TRIVIAL(info) << description << "\n";
      return 0;
    }

    boost::shared_ptr<Logger> logger = boost::make_shared<Logger>(level);
    boost::shared_ptr<Worker> worker = boost::make_shared<Worker>(
        logger, static_cast<std::uint8_t>(address), device, baudRate, level);
    worker->wait();

    // The worker thread still runs on the worker, the logger and the logging library, so the
    // process ends without destroying any of them; only what is buffered is written out.
    boost::log::core::get()->flush();
    std::cout.flush();
    std::clog.flush();
    std::_Exit(0);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
