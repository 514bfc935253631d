/*
 * Loads the daemon's TLS key, or creates it when the file is missing, and builds the server
 * context from it. A file that exists but cannot be read or parsed is an error and is not
 * replaced. Both ways end in the same context and fingerprint, held by the returned ServerTls,
 * whose destructor frees the context.
 */
#include "server/ServerKey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include "base/FileIO.h"
#include "proto/TlsTransport.h"
#include "server/backend/Log.h"

namespace corvaned {
namespace {
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key ReadKey(const std::string& pem) {
  // The BIO reads pem's own memory without copying it, so pem must outlive it. BIO_free accepts
  // null.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Key key(bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr);
  BIO_free(bio);
  return key;
}

// A new key, its PEM text in pem.
Key MakeKey(std::string& pem) {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  BIO* bio = BIO_new(BIO_s_mem());
  if (!key || !bio || !PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr,
                                                nullptr)) {
    BIO_free(bio);
    return nullptr;
  }
  char* data = nullptr;
  // data points into the BIO, so the text is copied out before BIO_free releases it.
  const long n = BIO_get_mem_data(bio, &data);
  pem.assign(data, static_cast<size_t>(n));
  BIO_free(bio);
  return key;
}
}  // namespace

ServerTls::~ServerTls() { FreeTlsContext(m_context); }

std::unique_ptr<ServerTls> ServerTls::LoadOrMake(const std::string& path, bool& made,
                                                 std::string& error) {
  made = false;
  std::string pem;
  Key key;
  switch (ReadWholeFile(path, pem, error)) {
    case FileRead::kFailed: return nullptr;
    case FileRead::kOk:
      key = ReadKey(pem);
      if (!key) {
        error = "TLS key " + path + " cannot be read: " + TlsErrorText();
        return nullptr;
      }
      // Group or other bits only cause a warning: 0640 & 077 is 040, which is not zero.
      if (struct stat st{}; stat(path.c_str(), &st) == 0 && (st.st_mode & 077))
        LogLine("warning: TLS key " + path + " can be read by others than its owner (chmod 600)");
      break;
    case FileRead::kMissing:
      key = MakeKey(pem);
      if (!key) {
        error = "cannot make a TLS key: " + TlsErrorText();
        return nullptr;
      }
      // A key that could not be stored is not used, since the next start would make a different
      // one.
      if (!WriteFileAtomically(path, pem, 0600, error)) return nullptr;
      made = true;
      break;
  }
  std::fill(pem.begin(), pem.end(), '\0');
  ssl_ctx_st* context = MakeServerTlsContext(key.get(), error);
  if (!context) return nullptr;
  return std::unique_ptr<ServerTls>(new ServerTls(context, KeyFingerprint(key.get())));
}
}  // namespace corvaned
