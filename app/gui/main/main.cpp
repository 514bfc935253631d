/*
 * Runs the application on the arguments after the program name; if InitInstance returns false, it
 * exits with 0.
 */
#include <QApplication>

#include "app/gui/CCorvaneApp.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("corvane"));
  QStringList args = QApplication::arguments();
  args.removeFirst();
  CCorvaneApp app;
  if (!app.InitInstance(args)) return 0;
  return app.Run();
}
