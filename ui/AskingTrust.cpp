/*
 * Puts a KnownGatewaysTrust's decisions before the user. The policy built in the constructor asks
 * a yes/no question about a key, and TrustKey and AllowClear show the reason for a refusal in a
 * message box. m_declined joins the two: the question sets it, and TrustKey reads it so that a
 * user who has just said no gets no warning here as well.
 */
#include "ui/AskingTrust.h"

#include "app/Toolkit.h"

namespace {
void Warn(const std::string& why) {
  if (!why.empty()) CurrentToolkit().messages->Show(why, MsgStyle::OkStop);
}
}  // namespace

AskingTrust::AskingTrust()
    : m_trust(KnownGateways(KnownGateways::DefaultPath()), [this] {
        TrustPolicy p;
        p.ask = [this](const GatewayId& g, const std::string& fingerprint) {
          const std::string text =
              "The key of gateway " +
              (g.name.empty() || g.name == g.address ? g.Key() : g.name + " (" + g.Key() + ")") +
              " is not known yet:\n\n" + fingerprint +
              "\n\nCompare it with what corvaned --fingerprint prints on the gateway. Trust this "
              "key and connect?";
          m_declined =
              CurrentToolkit().messages->Show(text, MsgStyle::YesNoInfoDefaultNo) != MsgButton::Yes;
          return !m_declined;
        };
        return p;
      }()) {}

bool AskingTrust::TrustKey(const GatewayId& gateway, const std::string& fingerprint,
                           std::string& why) {
  // Cleared before each check; otherwise an earlier no would silence a later refusal that came
  // without a question.
  m_declined = false;
  if (m_trust.TrustKey(gateway, fingerprint, why)) return true;
  if (!m_declined) Warn(why);
  return false;
}

bool AskingTrust::AllowClear(const GatewayId& gateway, std::string& why) {
  if (m_trust.AllowClear(gateway, why)) return true;
  Warn(why);
  return false;
}
