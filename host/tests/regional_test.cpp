// "Windows $" and "Windows Short" follow the locale: for each locale the runtime's display texts
// equal what QLocale itself writes for the same amount and day.

#include <QDate>
#include <QLocale>
#include <QTest>

#include "host/regional.h"
#include "runtime/display_format.h"

using oe::runtime::displayText;
using oe::runtime::Value;

// Checks that the runtime's money and short-date texts follow the locale. Each formatting check
// turns a QLocale into RegionalSettings through regionalFrom, passes them with a value to
// displayText and compares the resulting string exactly. Ordinary locales are held against QLocale
// and against literals, the C locale against fixed fallback forms, and the default locale against
// a rounding case.
class RegionalTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs this with formatsFollowTheLocale by the _data suffix and runs that test once per
  // row, so renaming one means renaming both.
  void formatsFollowTheLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("money");     // 1234.5 as the clerk should see it
    QTest::addColumn<QString>("negative");  // -1234.5
    QTest::addColumn<QString>("day");       // 2024-03-07
    QTest::newRow("United States: symbol first, parentheses") << "en_US"
                                                              << "$1,234.50"
                                                              << "($1,234.50)"
                                                              << "3/7/24";
    QTest::newRow("Germany: symbol after, no-break space, leading minus") << "de_DE"
                                                                          << "1.234,50\u00A0€"
                                                                          << "-1.234,50\u00A0€"
                                                                          << "07.03.24";
    QTest::newRow("United Kingdom") << "en_GB"
                                    << "£1,234.50"
                                    << "(£1,234.50)"
                                    << "07/03/2024";
    // With no decimals 1234.5 has to round, and the expected 1,235 means the half goes away from
    // zero; half-to-even would give 1,234.
    QTest::newRow("Japan: no decimals") << "ja_JP"
                                        << "￥1,235"
                                        << "(￥1,235)"
                                        << "2024/03/07";
  }

  void formatsFollowTheLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, money);
    QFETCH(QString, negative);
    QFETCH(QString, day);
    const QLocale l(locale);
    const oe::runtime::RegionalSettings r = oe::host::regionalFrom(l);
    const auto shown = [&](const Value& v, std::string_view format) {
      return QString::fromStdString(displayText(v, format, r));
    };
    // The oracle is QLocale itself; the literal columns say what that is, for the reader.
    QCOMPARE(shown(1234.5, oe::runtime::kFormatMoney), l.toCurrencyString(1234.5));
    QCOMPARE(shown(-1234.5, oe::runtime::kFormatMoney), l.toCurrencyString(-1234.5));
    QCOMPARE(shown(oe::runtime::Date::fromYmd(2024, 3, 7), oe::runtime::kFormatShortDate),
             l.toString(QDate(2024, 3, 7), QLocale::ShortFormat));
    // A failed QCOMPARE returns from the test, so these lines run only once the runtime has
    // matched QLocale. A failure here therefore means QLocale's own text differs from the literal
    // in the row.
    QCOMPARE(shown(1234.5, oe::runtime::kFormatMoney), money);
    QCOMPARE(shown(-1234.5, oe::runtime::kFormatMoney), negative);
    QCOMPARE(shown(oe::runtime::Date::fromYmd(2024, 3, 7), oe::runtime::kFormatShortDate), day);
  }

  // The C locale has no short date Qt could lend ("d MMM yyyy" showed "7 3 2024") and no currency.
  void theCLocaleShowsIsoDaysAndTheDefaultCurrencyForm_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("C.UTF-8, the default of servers and containers") << "C.UTF-8";
    QTest::newRow("POSIX") << "POSIX";
  }
  void theCLocaleShowsIsoDaysAndTheDefaultCurrencyForm() {
    QFETCH(QString, locale);
    const oe::runtime::RegionalSettings r = oe::host::regionalFrom(QLocale(locale));
    const auto shown = [&](const Value& v, std::string_view format) {
      return QString::fromStdString(displayText(v, format, r));
    };
    QCOMPARE(shown(oe::runtime::Date::fromYmd(2026, 11, 20), oe::runtime::kFormatShortDate), QString("2026-11-20"));
    // A one-digit month and day must be padded with zeros.
    QCOMPARE(shown(oe::runtime::Date::fromYmd(2024, 3, 7), oe::runtime::kFormatShortDate), QString("2024-03-07"));
    // No thousands separator is expected here, unlike the en_US row's $1,234.50.
    QCOMPARE(shown(1234.5, oe::runtime::kFormatMoney), QString("$1234.50"));
    QCOMPARE(shown(-1234.5, oe::runtime::kFormatMoney), QString("($1234.50)"));
    // The product is about 0.999, so rounding to two decimals must carry into the whole part.
    QCOMPARE(shown(0.333 * 3, oe::runtime::kFormatMoney), QString("$1.00"));
  }

  void systemLocaleIsTheDefault() {
    // The test runs with LANG=en_US.UTF-8 (host/CMakeLists.txt).
    QCOMPARE(QLocale().name(), QString("en_US"));
    // -0.004 rounds to zero at two decimals, and the result must then lose its negative form:
    // $0.00, not ($0.00).
    QCOMPARE(QString::fromStdString(
                 displayText(Value(-0.004), oe::runtime::kFormatMoney, oe::host::regionalFrom(QLocale()))),
             QString("$0.00"));
  }
};

QTEST_MAIN(RegionalTest)
#include "regional_test.moc"
