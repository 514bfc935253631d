#include <QApplication>
#include <cstdio>

#include "app/StartupOptions.h"
#include "desktop/gui/CCorvaneApp.h"

namespace {
int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so that no display is needed for them.
  if (const auto text = StartupInfoText(std::vector<std::string>(argv + 1, argv + argc)))
    return Print(*text);
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("corvane"));
  QStringList args = QApplication::arguments();
  args.removeFirst();
  // The same after Qt took its own options ("-style Fusion --help").
  std::vector<std::string> rest;
  for (const QString& a : args) rest.push_back(a.toStdString());
  if (const auto text = StartupInfoText(rest)) return Print(*text);
  CCorvaneApp app;
  if (!app.InitInstance(args)) return 0;
  return app.Run();
}
