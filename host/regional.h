#pragma once
// The regional settings of the display formats, read from a QLocale.
//
// "Windows $" and "Windows Short" follow the clerk's locale: the host fills the runtime's
// RegionalSettings from QLocale() (the system locale unless a test pinned another one) once at
// start. Only what QLocale itself formats is taken over: currency symbol and its place,
// separators, decimals, the form of negative amounts and the short date pattern. The C (POSIX)
// locale, which has neither a usable short date nor a currency, gets ISO 8601 days (2026-11-20)
// and the default currency form in its own number form ($1234.50).

#include <QLocale>

#include "runtime/display_format.h"

namespace oe::host {

runtime::RegionalSettings regionalFrom(const QLocale& locale);

}  // namespace oe::host
