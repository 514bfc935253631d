#include "support/TempServicesFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <fstream>

TempServicesFile::TempServicesFile(const std::string& content) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "corvane-editor-" + std::to_string(getpid()) + "-";
  if (info) name += std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  m_dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(m_dir);
  m_file = m_dir / "services";
  std::ofstream(m_file) << content;
}

TempServicesFile::~TempServicesFile() {
  std::error_code ec;
  std::filesystem::remove_all(m_dir, ec);
}

const char* const kTestServices =
    "# test services\n"
    "\n"
    "ftp\t\t21/tcp\n"
    "ftp\t\t21/udp\n"
    "domain\t\t53/udp\t\t# name-domain server\n"
    "www\t\t80/tcp\t\thttp\n"
    "smtp\t\t25/tcp\t\tmail\n"
    "netbios-session\t139/tcp\n"
    "ntp\t\t123/udp\n";
