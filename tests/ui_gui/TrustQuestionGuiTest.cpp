// The desktop's question about a gateway key not seen before, in the real
// message box against a real corvaned inside TLS: what it shows, that the
// safe answer is the default, and what each answer leaves behind.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <functional>

#include "app/Messages.h"
#include "app/ScopedHook.h"
#include "app/Toolkit.h"
#include "app/gui/ModalHook.h"
#include "app/gui/QtMessageBox.h"
#include "link/GatewayTrust.h"
#include "link/LinkPrompts.h"
#include "support/FakeHostDocument.h"
#include "support/TestDaemon.h"
#include "ui/AskingTrust.h"

using testing_support::TestDaemon;

namespace {
HostRecord Host(const std::string& address, const std::string& name) {
  HostRecord h;
  h.officialName = name;
  IPv4 a{};
  std::sscanf(address.c_str(), "%hhu.%hhu.%hhu.%hhu", &a[0], &a[1], &a[2], &a[3]);
  h.addresses.push_back(a);
  return h;
}
}  // namespace

TEST(TrustQuestion, AsksBeforeTheLoginWithNoAsTheDefaultAndKeepsOnlyAYes) {
  const struct {
    const char* name;
    std::function<void(QMessageBox&)> answer;
    bool trusted;
  } cases[] = {
      {"Yes", [](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); }, true},
      {"Return, the default", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, false},
      {"Escape", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, false},
  };
  for (const auto& c : cases) {
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    TestDaemon d;
    ASSERT_TRUE(d.Start()) << d.Log();
    const std::string key = d.Fingerprint();
    const std::string gateway = d.Address() + ":9500";
    QtMessageBox boxes;
    AskingTrust trust;  // the user's pins under XDG_CONFIG_HOME
    const ScopedHook<IMessageBox*> shown(CurrentToolkit().messages, &boxes);
    const ScopedHook<IGatewayTrust*> installed(CurrentLinkPrompts().trust, &trust);
    std::vector<QString> texts;
    const ScopedHook<ModalHook> hook(InstalledModalHook(), [&](QDialog& dialog) {
      auto& box = static_cast<QMessageBox&>(dialog);
      texts.push_back(box.text());
      if (texts.size() == 1) {
        EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), box.button(QMessageBox::No))
            << c.name;
        // Long enough for the whole text: nothing of it is cut off.
        EXPECT_GE(box.width(), box.sizeHint().width()) << c.name;
        c.answer(box);
      } else {
        box.button(QMessageBox::Ok)->click();
      }
    });
    // Named by its address, as when the user types it: said once.
    FakeHostDocument doc;
    const bool opened = doc.link.Open(Host(d.Address(), d.Address()));
    EXPECT_EQ(opened, c.trusted) << c.name;
    ASSERT_FALSE(texts.empty()) << c.name;
    const QString& question = texts.front();
    EXPECT_TRUE(question.startsWith(QString::fromStdString(
        "The key of gateway " + gateway + " is not known yet:\n\n" + key + "\n\n")))
        << c.name << question.toStdString();
    EXPECT_TRUE(question.endsWith("Trust this key and connect?")) << question.toStdString();
    // A refusal ends the connection as any failed one does, before a login.
    if (c.trusted) {
      EXPECT_EQ(texts.size(), 1u) << c.name;
    } else {
      ASSERT_EQ(texts.size(), 2u) << c.name;
      EXPECT_EQ(texts[1].toStdString(), FormatMessage(msg::kUnableToConnect) + "\n" +
                                            d.Address() + ": the gateway's key " + key +
                                            " was not accepted")
          << c.name;
    }
    const std::string pinned = KnownGateways(KnownGateways::DefaultPath()).Find(gateway);
    EXPECT_EQ(pinned, c.trusted ? key : "") << c.name;
    if (c.trusted) {
      EXPECT_TRUE(doc.link.Login(d.User(), d.Password())) << d.Log();
    }
    EXPECT_EQ(d.Log().find("login accepted") != std::string::npos, c.trusted) << c.name << d.Log();
    unsetenv("XDG_CONFIG_HOME");
  }
}
