// The floor for the start-up benchmark: a minimal Qt MDI window with one sub-window, built in the
// same tree with the same flags. Exits as soon as its window is on the screen.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  auto* mdi = new QMdiArea(&window);
  window.setCentralWidget(mdi);
  window.menuBar()->addMenu("&File")->addAction("E&xit");
  window.statusBar()->showMessage("Ready");
  QMdiSubWindow* sub = mdi->addSubWindow(new QLabel("A form"));
  sub->setWindowTitle("Form");
  sub->resize(400, 300);
  window.resize(1024, 768);
  window.show();
  QElapsedTimer t;
  t.start();
  while (!(window.windowHandle() && window.windowHandle()->isExposed()) && t.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  QApplication::processEvents();
  return 0;
}
