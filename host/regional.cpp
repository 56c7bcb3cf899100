#include "host/regional.h"

namespace oe::host {

namespace {

// Qt date formats may quote literal text ('de' in some locales); the runtime's pattern has no
// quoting: every character that is not a pattern letter stands for itself.
std::string shortDatePattern(const QLocale& locale) {
  const QString qt = locale.dateFormat(QLocale::ShortFormat);
  std::string out;
  bool quoted = false;
  for (qsizetype i = 0; i < qt.size(); ++i) {
    const QChar c = qt.at(i);
    if (c == u'\'') {
      if (i + 1 < qt.size() && qt.at(i + 1) == u'\'') {
        out += '\'';
        ++i;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    if (!quoted && (c == u'd' || c == u'M' || c == u'y')) {
      qsizetype n = 1;
      while (i + n < qt.size() && qt.at(i + n) == c) ++n;
      // The runtime knows d/dd, M/MM and yy/yyyy; day and month names become numbers.
      const int len = static_cast<int>(n);
      if (c == u'y')
        out += len >= 3 ? "yyyy" : "yy";
      else
        out += std::string(len >= 2 ? 2 : 1, static_cast<char>(c.unicode()));
      i += n - 1;
      continue;
    }
    out += QString(c).toStdString();
  }
  return out;
}

}  // namespace

runtime::RegionalSettings regionalFrom(const QLocale& locale) {
  runtime::RegionalSettings r;
  if (locale.language() == QLocale::C) {
    // The C (POSIX) locale of servers and containers has no short date of its own (Qt's "d MMM yyyy"
    // would show month numbers between spaces) and no currency: days are ISO 8601, amounts the
    // default currency form (symbol first, two decimals, parentheses) in the locale's number form.
    r.decimalSeparator = locale.decimalPoint().toStdString();
    r.thousandsSeparator =
        locale.numberOptions().testFlag(QLocale::OmitGroupSeparator) ? "" : locale.groupSeparator().toStdString();
    r.shortDatePattern = "yyyy-MM-dd";
    return r;
  }
  const QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
  r.currencySymbol = symbol.toStdString();
  r.thousandsSeparator = locale.groupSeparator().toStdString();
  r.decimalSeparator = locale.decimalPoint().toStdString();

  // The place of the symbol, the text between symbol and number, the decimals and the form of a
  // negative amount are read off what QLocale itself writes.
  const QString positive = locale.toCurrencyString(1.5);
  const qsizetype at = symbol.isEmpty() ? -1 : positive.indexOf(symbol);
  qsizetype firstDigit = -1, lastDigit = -1;
  for (qsizetype i = 0; i < positive.size(); ++i)
    if (positive.at(i).isDigit()) {
      if (firstDigit < 0) firstDigit = i;
      lastDigit = i;
    }
  if (at >= 0 && firstDigit >= 0) {
    r.symbolBefore = at < firstDigit;
    r.symbolSeparator = r.symbolBefore ? positive.mid(at + symbol.size(), firstDigit - at - symbol.size()).toStdString()
                                       : positive.mid(lastDigit + 1, at - lastDigit - 1).toStdString();
  } else {
    r.symbolSeparator.clear();
  }
  const QString decimal = locale.decimalPoint();
  const qsizetype point = positive.indexOf(decimal, firstDigit < 0 ? 0 : firstDigit);
  r.currencyDecimals = point < 0 || lastDigit < point ? 0 : static_cast<int>(lastDigit - point);
  const QString negative = locale.toCurrencyString(-1.5);
  r.negativeMoney = negative.startsWith(u'(') ? runtime::RegionalSettings::NegativeMoney::Parentheses
                                              : runtime::RegionalSettings::NegativeMoney::LeadingMinus;
  r.shortDatePattern = shortDatePattern(locale);
  return r;
}

}  // namespace oe::host
