#pragma once
// One clerk's window system: the Qt desk, the form runtime that asks it, and the host window
// that renders the runtime. The application registers its form modules with runtime() and opens
// the first form; everything else happens in the Qt event loop.
//
// The display formats follow QLocale() (the system locale, unless a test set another default
// before constructing the Host).
// REQUIRES: a QApplication exists for the whole life of the Host. GUI thread only.

#include <memory>

#include "host/host_window.h"
#include "host/qt_desk.h"
#include "runtime/runtime.h"

namespace oe::host {

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  runtime::Runtime& runtime() { return *runtime_; }
  QtDesk& desk() { return desk_; }
  HostWindow& window() { return *window_; }

 private:
  QtDesk desk_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<HostWindow> window_;
};

}  // namespace oe::host
