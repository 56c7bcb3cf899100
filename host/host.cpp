#include "host/host.h"

#include <QLocale>

#include "host/regional.h"

namespace oe::host {

Host::Host() : runtime_(std::make_unique<runtime::Runtime>(desk_)) {
  runtime_->setRegionalSettings(regionalFrom(QLocale()));
  window_ = std::make_unique<HostWindow>(*runtime_, desk_);
}

Host::~Host() {
  // The window lets go of the runtime's forms before the runtime (and the forms) go.
  window_.reset();
  runtime_.reset();
}

}  // namespace oe::host
