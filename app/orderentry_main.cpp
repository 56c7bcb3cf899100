// orderentry: the clerk's application.
//
//   orderentry [--data DIR | --server CONNINFO] [--screenshot DIR] [--startup-probe]
//
// Opens the store from the settings (a first start on an empty data folder creates the sample
// store), registers the application's forms and opens the desktop form. The window's size and
// place are kept between runs.
//
// --screenshot DIR  opens each form in turn and writes one PNG of the window per form (with
//                   --all-pages also NAME-pageN.png for each further page of a form) into DIR
//                   (host.png when none opened), then exits. Boxes the forms raise go to
//                   standard error and questions are answered "No". For support and tests.
// --startup-probe   exits as soon as the first form (or the host window) is on the screen; the
//                   start-up benchmark times runs of it.

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QSettings>
#include <QWindow>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "admin_commands.h"
#include "button/button.h"
#include "desktop/frontdesk.h"
#include "engine/error.h"
#include "app/settings.h"
#include "engine/store.h"
#include "host/host.h"
#include "order_entry.h"
#include "data/clerk.h"
#include "schema/tables.h"

namespace {

const char* const kUsage =
    "usage: orderentry [--data DIR | --server CONNINFO] [--screenshot DIR] [--startup-probe]\n"
    "  --data DIR          the data folder (or ORDERENTRY_DATA; default ~/.local/share/orderentry)\n"
    "  --server CONNINFO   keep the shared tables on a PostgreSQL server (or ORDERENTRY_SERVER)\n"
    "  --screenshot DIR    write one PNG per form into DIR and exit\n"
    "  --all-pages         with --screenshot: also one PNG per further page of a form\n"
    "  --startup-probe     exit as soon as the first form is shown (start-up timing)\n";

void waitUntilExposed(QWidget& w) {
  QElapsedTimer t;
  t.start();
  while (!(w.windowHandle() && w.windowHandle()->isExposed()) && t.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  QApplication::processEvents();
}

// The window as the clerk sees it: a grab holds only the inside, so the title goes on top.
// Writes the picture as PNG to a path given as bytes.
bool savePng(const QImage& image, const std::filesystem::path& file) {
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return false;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(png.constData(), png.size());
  return static_cast<bool>(out.flush());
}

QImage withTitle(QWidget& window) {
  const QImage inside = window.grab().toImage();
  constexpr int kBar = 24;
  QImage out(inside.width(), inside.height() + kBar, QImage::Format_RGB32);
  QPainter p(&out);
  p.fillRect(0, 0, out.width(), kBar, QColor(0, 0, 128));
  p.setPen(Qt::white);
  QFont f = window.font();
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(8, 0, out.width() - 16, kBar), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
  p.drawImage(0, kBar, inside);
  return out;
}

int fatal(bool gui, const std::string& text) {
  std::fprintf(stderr, "orderentry: %s\n", text.c_str());
  if (gui) QMessageBox::critical(nullptr, "Order Entry", QString::fromStdString(text));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("orderentry");
  QApplication::setApplicationName("orderentry");
  QApplication::setWindowIcon(QIcon(":/icons/orderentry-48.png"));

  // Our options as the bytes they are (QApplication took out its own): a folder whose name is not
  // UTF-8 must be the same folder here as in the other executables, which a QString would not keep.
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> screenshotDir;
  bool allPages = false;
  bool probe = false;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i] == "--all-pages") {
      allPages = true;
      continue;
    }
    if (args[i] == "--screenshot") {
      if (i + 1 >= args.size()) {
        std::fputs("orderentry: --screenshot needs a folder\n", stderr);
        return 2;
      }
      screenshotDir = args[++i];
    } else if (args[i] == "--startup-probe") {
      probe = true;
    } else {
      rest.push_back(args[i]);
    }
  }
  const bool gui = !screenshotDir && !probe;

  oe::engine::StoreConfig config;
  try {
    config = oe::app::takeStoreSettings(rest);
  } catch (const oe::engine::Error& e) {
    std::fprintf(stderr, "orderentry: %s\n%s", e.what(), kUsage);
    return 2;
  }
  if (!rest.empty()) {
    std::fprintf(stderr, "orderentry: unknown option '%s'\n%s", rest.front().c_str(), kUsage);
    return 2;
  }

  // The store: created with the sample data on the first start.
  std::unique_ptr<oe::engine::Store> store;
  std::unique_ptr<oe::data::Clerk> clerk;
  try {
    if (config.embedded()) std::filesystem::create_directories(config.dataDir);
    store = std::make_unique<oe::engine::Store>(config, oe::schema::catalog());
    if (!store->hasTables()) {
      std::ostringstream out, err;
      if (oe::admin::init(config, {"--sample"}, out, err) != 0)
        return fatal(gui, "The sample store could not be created: " + err.str());
      std::fputs(out.str().c_str(), stderr);
    }
    // The clerk of this application: every form's cursors and record locks work in its session.
    clerk = std::make_unique<oe::data::Clerk>(*store);
  } catch (const std::exception& e) {
    return fatal(gui, std::string("The store could not be opened: ") + e.what() +
                          "\nCheck the data folder (--data or ORDERENTRY_DATA) or the server (--server or "
                          "ORDERENTRY_SERVER).");
  }

  // The button faces are compiled into the host; forms name them by this folder.
  oe::button::setFacesDir(":/faces");
  oe::host::Host host;
  oe::host::HostWindow& window = host.window();
  clerk->workAt(host.runtime());
  host.desk().setUnattended(!gui);
  // The desktop form's logo is compiled in too.
  oe::desktop::setLogoFile(":/logo/frontdesk_logo.bmp");
  const std::vector<std::string> forms = oe::registerOrderEntry(host.runtime());

  QSettings settings;
  if (gui)
    window.restorePlace(settings.value("window/geometry").toByteArray());
  else
    window.resize(1024, 768);
  window.show();

  if (screenshotDir) {
    const std::filesystem::path dir(*screenshotDir);
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made || !std::filesystem::is_directory(dir)) return fatal(false, "cannot create the folder " + *screenshotDir);
    waitUntilExposed(window);
    std::vector<std::pair<std::string, QWidget*>> shots;
    int written = 0;
    auto shoot = [&](const std::string& name) {
      window.sync();
      waitUntilExposed(window);
      const std::filesystem::path file = dir / (name + ".png");
      if (!savePng(withTitle(window), file)) return false;
      std::printf("%s\n", file.c_str());
      ++written;
      return true;
    };
    for (const std::string& name : forms) {
      oe::runtime::FormObject* form = host.runtime().openForm(name);
      if (!form) continue;
      if (!shoot(name)) return fatal(false, "cannot write " + name + ".png into " + *screenshotDir);
      // With --all-pages, the further pages of a form too, as NAME-page2.png and on.
      for (int page = 2; allPages && page <= form->pageCount(); ++page) {
        form->moveToPage(page);
        const std::string file = name + "-page" + std::to_string(page);
        if (!shoot(file)) return fatal(false, "cannot write " + file + ".png into " + *screenshotDir);
      }
      if (allPages && form->pageCount() > 1) form->moveToPage(1);
    }
    if (written == 0 && !shoot("host")) return fatal(false, "cannot write host.png into " + *screenshotDir);
    return 0;
  }

  if (!forms.empty()) host.runtime().openForm(forms.front());
  if (probe) {
    waitUntilExposed(window);
    return 0;
  }
  const int code = QApplication::exec();
  settings.setValue("window/geometry", window.saveGeometry());
  return code;
}
