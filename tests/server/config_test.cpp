#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "server/server_config.h"
#include "settings/profile_file.h"
#include "settings/test_files.h"

namespace vesmera {
namespace {

// The files a configuration may name, relative ones in /etc/vesmera/.
testing_files::MemoryFileSystem& Files() {
    static testing_files::MemoryFileSystem fs = [] {
        testing_files::MemoryFileSystem f;
        f.files["/etc/vesmera/token"] = "  s3cr3t-Token_~+/=\r\n";
        f.files["/etc/vesmera/blank"] = "\n";
        f.files["/etc/vesmera/cert.pem"] = "-----BEGIN CERTIFICATE-----\nMII\n";
        f.files["/etc/vesmera/key.pem"] = "-----BEGIN PRIVATE KEY-----\nMII\n";
        f.files["/tmp/der.crt"] = std::string("\x30\x82\x01", 3);
        return f;
    }();
    return fs;
}

ServerConfigCheck Check(const std::string& ini) {
    return CheckServerConfig(ProfileFile::FromBytes(ini), Files(), "/etc/vesmera/");
}

const std::string kNoTerminal = "no terminal section: the server has nothing to serve\n";

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

struct ProblemRow {
    const char* name;
    std::string ini;
    std::string problems; // one per line, in order
    std::string warnings;
};

class ConfigProblemTest : public ::testing::TestWithParam<ProblemRow> {};

TEST_P(ConfigProblemTest, NamesEachProblemOnce) {
    const auto check = Check(GetParam().ini);
    EXPECT_EQ(Joined(check.problems), GetParam().problems);
    EXPECT_EQ(Joined(check.warnings), GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ConfigProblemTest,
    ::testing::Values(
        ProblemRow{"Sound",
                   "[Server]\r\nListen=0.0.0.0:5000,[::]:0\r\nAllow=10.0.0.0/8\r\n[A]\r\n"
                   "Порт=Com1\r\n[B]\r\nПорт=Com2\r\nПротокол=6.43\r\nСкорость обмена=57600\r\n"
                   "Канал=255\r\nЗадержка(мск)=65535\r\n",
                   "", ""},
        // Every address may connect: started, with a word about it.
        ProblemRow{"OpenListenWithoutAllow",
                   "[Server]\nListen=0.0.0.0:5000,127.0.0.1:5001,[::]:0\n[A]\nПорт=Com1\n", "",
                   "Listen: 0.0.0.0:5000 takes clients from every address, and no Allow= limits "
                   "them\n"
                   "Listen: [::]:0 takes clients from every address, and no Allow= limits them\n"},
        ProblemRow{"NoTerminal", "[Server]\nListen=127.0.0.1:5000\n", "", kNoTerminal},
        ProblemRow{"PortMissingOrEmpty", "[A]\n[B]\nПорт=\n[C]\nПорт=Com3\n",
                   "terminal \"A\": \"Порт\" is missing\nterminal \"B\": \"Порт\" is empty\n", ""},
        ProblemRow{"NumbersOutsideTheirRange",
                   "[A]\nПорт=Com1\nСкорость обмена=12345\nКанал=999\nЗадержка(мск)=70000\n"
                   "[B]\nПорт=Com2\nСкорость обмена=fast\nКанал=-1\nЗадержка(мск)=-1\n",
                   "terminal \"A\": \"Скорость обмена\" must be one of 9600, 14400, 19200, 38400, "
                   "57600, not \"12345\"\n"
                   "terminal \"A\": \"Канал\" must be from 0 to 255, not \"999\"\n"
                   "terminal \"A\": \"Задержка(мск)\" must be from 0 to 65535, not \"70000\"\n"
                   "terminal \"B\": \"Скорость обмена\" must be one of 9600, 14400, 19200, 38400, "
                   "57600, not \"fast\"\n"
                   "terminal \"B\": \"Канал\" must be from 0 to 255, not \"-1\"\n"
                   "terminal \"B\": \"Задержка(мск)\" must be from 0 to 65535, not \"-1\"\n",
                   ""},
        ProblemRow{"CaseTwins", "[Весы]\nПорт=Com1\n[ВЕСЫ]\nПорт=Com2\n",
                   "sections \"Весы\" and \"ВЕСЫ\" differ only in letter case\n", ""},
        // The profile rules would merge them into one.
        ProblemRow{"SameNameTwice", "[A]\nПорт=Com1\n[A]\nКанал=2\n[Server]\n[server]\n",
                   "section \"A\" is given twice\nsection \"server\" is given twice\n", ""},
        ProblemRow{"ZeroPrefix", "[SetNull1]\nПорт=Com1\n[setnull2]\nПорт=Com2\n",
                   "terminal \"SetNull1\": a name may not begin with \"SetNull\" (it would read as "
                   "a zero request)\n",
                   ""},
        // One device by two names: a ComN name, a device's path written another way.
        ProblemRow{"SharedPort",
                   "[A]\nПорт=Com1\n[B]\nПорт=/dev/ttyS0\n[C]\nПорт=/dev/null\n[D]\n"
                   "Порт=/dev/../dev//null\n[E]\nПорт=/nonexistent/tty\n[F]\n"
                   "Порт=/nonexistent/./tty\n",
                   "terminals \"A\" and \"B\" use the same port \"/dev/ttyS0\"\n"
                   "terminals \"C\" and \"D\" use the same port \"/dev/../dev//null\"\n"
                   "terminals \"E\" and \"F\" use the same port \"/nonexistent/./tty\"\n",
                   ""},
        ProblemRow{"UnknownProtocol", "[A]\nПорт=Com1\nПротокол=ворлен\n",
                   "terminal \"A\": unknown protocol \"ворлен\"\n", ""},
        ProblemRow{"BadListen",
                   "[Server]\nListen=127.0.0.1:5000, localhost:1,::1:5,1.2.3.4:70000\n",
                   "Listen: cannot parse the address \"localhost:1\"\n"
                   "Listen: cannot parse the address \"::1:5\"\n"
                   "Listen: cannot parse the address \"1.2.3.4:70000\"\n",
                   kNoTerminal},
        ProblemRow{"EmptyListen", "[Server]\nListen=\n", "Listen: cannot parse the address \"\"\n",
                   kNoTerminal},
        ProblemRow{"BadAllow", "[Server]\nAllow=10.0.0.0/8,10.0.0.0/33,fe80::/10\n",
                   "Allow: cannot parse the address or range \"10.0.0.0/33\"\n", kNoTerminal},
        ProblemRow{"BadLimits",
                   "[Server]\nMaxClients=0\nMaxClientsPerAddress=-1\nDecimalSeparator=,,\n[A]\n"
                   "Порт=Com1\n",
                   "MaxClients: must be a positive whole number, not \"0\"\n"
                   "MaxClientsPerAddress: must be a whole number, 0 for no limit, not \"-1\"\n"
                   "DecimalSeparator: must be one character, not \",,\"\n",
                   ""},
        // The profile rules would give the default for these.
        ProblemRow{"CountsThatAreNoNumbers",
                   "[Server]\nMaxClients=abc\nMaxClientsPerAddress=\n[A]\nПорт=Com1\n",
                   "MaxClients: must be a positive whole number, not \"abc\"\n"
                   "MaxClientsPerAddress: must be a whole number, 0 for no limit, not \"\"\n",
                   ""},
        ProblemRow{"UnknownKeys", "[server]\nPort=1\n;Allow=::1\n[A]\nпорт=Com3\nСкорость=9600\n",
                   "",
                   "unknown key \"Port\" in section \"server\" ignored\n"
                   "unknown key \"Скорость\" in section \"A\" ignored\n"},
        // The server's own sections in any letter case are never terminals.
        ProblemRow{"ReservedNames",
                   "[SERVER]\nПорт=Com1\n[Http]\nПротокол=6.43\n[mqtt]\nКанал=2\nHost=x\n[A]\n"
                   "Порт=Com2\n",
                   "section \"SERVER\" is reserved for the server's settings and cannot name a "
                   "terminal\n"
                   "section \"Http\" is reserved for the server's settings and cannot name a "
                   "terminal\n"
                   "section \"mqtt\" is reserved for the server's settings and cannot name a "
                   "terminal\n",
                   "unknown key \"Host\" in section \"mqtt\" ignored\n"},
        ProblemRow{"HttpSound",
                   "[HTTP]\nListen=[::1]:0,127.0.0.1:5080\nToken=s3cr3t\nAllowOrigin="
                   "https://pos.example:8443, http://localhost\nMaxConnections=10\nMaxStreams=2\n",
                   "", kNoTerminal},
        ProblemRow{"HttpBadValues",
                   "[HTTP]\nListen=localhost:80\nToken=two words\nAllowOrigin=*,pos.example,"
                   "https://a/b,https://\nMaxConnections=0\nMaxStreams=abc\nPort=1\n",
                   "[HTTP] Listen: cannot parse the address \"localhost:80\"\n"
                   "[HTTP] Token: only visible ASCII characters, without blanks\n"
                   "[HTTP] AllowOrigin: cannot parse the origin \"pos.example\"\n"
                   "[HTTP] AllowOrigin: cannot parse the origin \"https://a/b\"\n"
                   "[HTTP] AllowOrigin: cannot parse the origin \"https://\"\n"
                   "[HTTP] MaxConnections: must be a positive whole number, not \"0\"\n"
                   "[HTTP] MaxStreams: must be a positive whole number, not \"abc\"\n",
                   "unknown key \"Port\" in section \"HTTP\" ignored\n" + kNoTerminal},
        ProblemRow{"HttpBothTokens", "[HTTP]\nToken=a\nTokenFile=token\nCertificate=c.pem\n",
                   "[HTTP] Token and TokenFile: give one of them, not both\n"
                   "[HTTP] Certificate and Key: give both or neither\n",
                   kNoTerminal},
        ProblemRow{"HttpUnreadableFiles",
                   "[HTTP]\nTokenFile=missing\nCertificate=/tmp/der.crt\nKey=/nowhere/key.pem\n",
                   "[HTTP] TokenFile: secret file /etc/vesmera/missing cannot be read: No such "
                   "file or directory\n"
                   "[HTTP] Certificate: /tmp/der.crt holds no PEM data\n"
                   "[HTTP] Key: secret file /nowhere/key.pem cannot be read: No such file or "
                   "directory\n",
                   kNoTerminal},
        // Without a Broker the section is off, and nothing else in it is checked.
        ProblemRow{"MqttOff", "[MQTT]\nBroker= \nQoS=2\n", "", kNoTerminal},
        ProblemRow{"MqttBadValues",
                   "[MQTT]\nBroker=broker:99999\nTopic=site/+/x\nQoS=2\nHeartbeat=0\n"
                   "Commands=5\nPasswordFile=pw\nCertificate=cert.pem\nRetain=1\n",
                   "[MQTT] Broker: cannot parse the address \"broker:99999\"\n"
                   "[MQTT] Topic: must not hold '+', '#' or NUL\n"
                   "[MQTT] PasswordFile: a password needs a Username\n"
                   "[MQTT] Certificate and Key: give both or neither\n"
                   "[MQTT] QoS: must be 0 or 1, not \"2\"\n"
                   "[MQTT] Heartbeat: must be a whole number of seconds from 1, not \"0\"\n"
                   "[MQTT] Commands: must be 0 or 1, not \"5\"\n",
                   "unknown key \"Retain\" in section \"MQTT\" ignored\n" + kNoTerminal},
        ProblemRow{"MqttBrokerForms", "[MQTT]\nBroker=::1:1883\nTopic=$SYS/vesmera\n",
                   "[MQTT] Broker: cannot parse the address \"::1:1883\"\n"
                   "[MQTT] Topic: must not begin with '$'\n",
                   kNoTerminal},
        ProblemRow{"MqttTrailingSlash", "[MQTT]\nBroker=[::1\nTopic=site/\n",
                   "[MQTT] Broker: cannot parse the address \"[::1\"\n"
                   "[MQTT] Topic: must not end with '/'\n",
                   kNoTerminal},
        ProblemRow{"MqttUnreadableFiles",
                   "[MQTT]\nBroker=b\nUsername=u\nPasswordFile=/nowhere/pw\nCAFile=ca.pem\n",
                   "[MQTT] PasswordFile: secret file /nowhere/pw cannot be read: No such file or "
                   "directory\n"
                   "[MQTT] CAFile: cannot read /etc/vesmera/ca.pem: No such file or directory\n",
                   kNoTerminal}),
    [](const auto& info) { return info.param.name; });

// The default prefix and client id come from the host name, so two servers on two hosts never
// share a topic or push each other off the broker.
TEST(ServerConfigValues, MqttDefaultsAndForms) {
    const auto plain = Check("[MQTT]\nBroker=mqtt.example\n");
    ASSERT_TRUE(plain.problems.empty()) << Joined(plain.problems);
    ASSERT_TRUE(plain.config.mqtt);
    const MqttConfig& m = *plain.config.mqtt;
    EXPECT_EQ(m.Endpoint(), "mqtt.example:1883");
    EXPECT_EQ(m.topic, "vesmera/" + HostName());
    EXPECT_EQ(m.clientId, "vesmera-server@" + HostName() + ":vesmera/" + HostName());
    EXPECT_EQ(m.qos, 1);
    EXPECT_EQ(m.heartbeatS, 30);
    EXPECT_FALSE(m.commands);
    EXPECT_FALSE(m.tls);

    const auto tls = Check("[MQTT]\nBroker=[::1]\nCAFile=cert.pem\nTopic=site 1/line\n"
                           "ClientId=scale-gw\nQoS=0\nHeartbeat=5\nCommands=1\n");
    ASSERT_TRUE(tls.problems.empty()) << Joined(tls.problems);
    EXPECT_EQ(tls.config.mqtt->Endpoint(), "[::1]:8883");
    EXPECT_TRUE(tls.config.mqtt->tls);
    EXPECT_EQ(tls.config.mqtt->caFile, "/etc/vesmera/cert.pem");
    EXPECT_EQ(tls.config.mqtt->clientId, "scale-gw");
    EXPECT_EQ(tls.config.mqtt->topic, "site 1/line");
    EXPECT_EQ(tls.config.mqtt->qos, 0);
    EXPECT_EQ(tls.config.mqtt->heartbeatS, 5);
    EXPECT_TRUE(tls.config.mqtt->commands);

    EXPECT_EQ(Check("[MQTT]\nBroker=10.0.0.5:1884\n").config.mqtt->Endpoint(), "10.0.0.5:1884");
    EXPECT_FALSE(Check("[MQTT]\nTopic=x\n").config.mqtt);

    // The password is read at the check; the key is handed to the library by the path found.
    testing_files::TempDir dir;
    testing_files::WriteBytes(dir.File("pw"), "hunter2\n");
    testing_files::WriteBytes(dir.File("client.key"), "-----BEGIN PRIVATE KEY-----\n");
    for (const char* name : {"pw", "client.key"})
        ASSERT_EQ(::chmod(dir.File(name).c_str(), 0600), 0);
    const auto secrets = Check("[MQTT]\nBroker=b\nUsername=scale\nPasswordFile=" + dir.File("pw") +
                               "\nCertificate=cert.pem\nKey=" + dir.File("client.key") + "\n");
    ASSERT_TRUE(secrets.problems.empty()) << Joined(secrets.problems);
    EXPECT_EQ(secrets.config.mqtt->username, "scale");
    EXPECT_EQ(secrets.config.mqtt->password, "hunter2");
    EXPECT_EQ(secrets.config.mqtt->certificateFile, "/etc/vesmera/cert.pem");
    EXPECT_EQ(secrets.config.mqtt->keyFile, dir.File("client.key"));
    ASSERT_EQ(::chmod(dir.File("pw").c_str(), 0644), 0);
    const auto open = Check("[MQTT]\nBroker=b\nUsername=scale\nPasswordFile=" + dir.File("pw"));
    ASSERT_EQ(open.problems.size(), 1u);
    EXPECT_TRUE(open.problems[0].starts_with("[MQTT] PasswordFile: secret file " + dir.File("pw") +
                                             " is readable by every user"))
        << open.problems[0];
}

TEST(ServerConfigValues, DefaultsAndProfileRules) {
    const auto none = Check("");
    ASSERT_TRUE(none.problems.empty());
    ASSERT_EQ(none.config.listen.size(), 1u);
    EXPECT_EQ(*ParseListenAddress(kDefaultListen), none.config.listen[0]);
    EXPECT_TRUE(none.config.allow.empty());
    EXPECT_EQ(none.config.maxClients, 1024);
    EXPECT_EQ(none.config.maxClientsPerAddress, 0);
    EXPECT_EQ(none.config.decimalSeparator, ',');
    EXPECT_TRUE(none.config.terminals.empty());
    EXPECT_FALSE(none.config.http); // HTTP only with a section of its own

    const auto http = Check("[HTTP]\n[Весы]\n");
    ASSERT_TRUE(http.config.http);
    ASSERT_EQ(http.config.http->listen.size(), 1u);
    EXPECT_EQ(*ParseListenAddress(kDefaultHttpListen), http.config.http->listen[0]);
    EXPECT_EQ(http.config.http->token, "");
    EXPECT_FALSE(http.config.http->Tls());
    EXPECT_EQ(http.config.http->maxConnections, 1024);
    EXPECT_EQ(http.config.http->maxStreams, 1024);
    ASSERT_EQ(http.config.terminals.size(), 1u);

    // The token and the key are secrets, read at the check; a token file's line end is not
    // part of the token, and a token file of two words or one every user may read is refused.
    testing_files::TempDir dir;
    const auto secret = [&](const char* name, const std::string& bytes, mode_t mode) {
        testing_files::WriteBytes(dir.File(name), bytes);
        EXPECT_EQ(::chmod(dir.File(name).c_str(), mode), 0);
    };
    secret("token", "s3cr3t-Token_~+/=\r\n", 0600);
    secret("key.pem", "-----BEGIN PRIVATE KEY-----\nMII\n", 0600);
    secret("words", "two words\n", 0600);
    secret("shared", "s3cr3t\n", 0644);
    const auto files =
        Check("[HTTP]\nTokenFile=" + dir.File("token") +
              "\nCertificate=cert.pem\nKey=" + dir.File("key.pem") + "\nAllowOrigin=*\n");
    ASSERT_TRUE(files.problems.empty()) << Joined(files.problems);
    EXPECT_EQ(files.config.http->token, "s3cr3t-Token_~+/=");
    EXPECT_TRUE(files.config.http->Tls());
    EXPECT_EQ(files.config.http->certificatePem, Files().files["/etc/vesmera/cert.pem"]);
    EXPECT_EQ(files.config.http->keyPem, "-----BEGIN PRIVATE KEY-----\nMII\n");
    EXPECT_EQ(files.config.http->allowOrigins, std::vector<std::string>{"*"});
    EXPECT_EQ(Joined(Check("[HTTP]\nTokenFile=" + dir.File("words") + "\n").problems),
              "[HTTP] TokenFile: " + dir.File("words") +
                  " holds no token (visible ASCII characters, without blanks)\n");
    const auto shared = Check("[HTTP]\nTokenFile=" + dir.File("shared") + "\n").problems;
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_TRUE(shared[0].starts_with("[HTTP] TokenFile: secret file " + dir.File("shared") +
                                      " is readable by every user"))
        << shared[0];

    // Integers in any of the profile's forms; names keep their spelling and blanks inside.
    const auto c =
        Check("[Server]\nMaxClients=0x10\nMaxClientsPerAddress=$40\nDecimalSeparator=.\n"
              "[ Весы 1 ]\nПорт=Com4\nСкорость обмена=57600\nКанал=$1A\nЗадержка(мск)=0\n[B]\n"
              "Порт=Com9\n");
    ASSERT_TRUE(c.problems.empty()) << Joined(c.problems);
    EXPECT_EQ(c.config.maxClients, 16);
    EXPECT_EQ(c.config.maxClientsPerAddress, 64);
    EXPECT_EQ(c.config.decimalSeparator, '.');
    ASSERT_EQ(c.config.terminals.size(), 2u);
    const TerminalConfig& t = c.config.terminals[0];
    EXPECT_EQ(t.name, "Весы 1");
    EXPECT_EQ(t.port, "Com4");
    EXPECT_EQ(t.baudRate, 57600);
    EXPECT_EQ(t.channel, 26);
    EXPECT_EQ(t.delayMs, 0);
    EXPECT_EQ(t.protocol, "Ворлен");
    const TerminalConfig& b = c.config.terminals[1];
    EXPECT_EQ(b.baudRate, 19200);
    EXPECT_EQ(b.delayMs, 100);
    EXPECT_EQ(b.channel, 1);
}

// A /dev/serial/by-id name is a symbolic link to the device another terminal names directly.
TEST(ServerConfigValues, OneDeviceUnderALinkIsOnePort) {
    char pattern[] = "/tmp/vesmera-config-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string link = dir + "/usb-FTDI-if00-port0";
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    const auto check = Check("[A]\nПорт=" + link + "\n[B]\nПорт=/dev/null\n[C]\nПорт=/dev/zero\n");
    ::unlink(link.c_str());
    ::rmdir(dir.c_str());
    EXPECT_EQ(Joined(check.problems),
              "terminals \"A\" and \"B\" use the same port \"/dev/null\"\n");
}

TEST(ServerConfigValues, ReadsWindows1251AndUtf16Files) {
    // "[Весы]\r\nПорт=Com4\r\n" in Windows-1251, and the same in UTF-16 LE with its mark.
    const std::string cp1251 = "[\xC2\xE5\xF1\xFB]\r\n\xCF\xEE\xF0\xF2=Com4\r\n";
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : std::u16string(u"[Весы]\r\nПорт=Com4\r\n")) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    for (const auto& bytes : {cp1251, utf16}) {
        const auto c = Check(bytes);
        ASSERT_EQ(c.config.terminals.size(), 1u);
        EXPECT_EQ(c.config.terminals[0].name, "Весы");
        EXPECT_EQ(c.config.terminals[0].port, "Com4");
    }
}

sockaddr_storage Peer(const char* literal) {
    sockaddr_storage ss{};
    if (std::string(literal).find(':') != std::string::npos) {
        auto& a6 = reinterpret_cast<sockaddr_in6&>(ss);
        a6.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, literal, &a6.sin6_addr);
    } else {
        auto& a4 = reinterpret_cast<sockaddr_in&>(ss);
        a4.sin_family = AF_INET;
        ::inet_pton(AF_INET, literal, &a4.sin_addr);
    }
    return ss;
}

struct RangeRow {
    const char* range;
    const char* peer;
    bool admitted;
};

class AllowRangeTest : public ::testing::TestWithParam<RangeRow> {};

TEST_P(AllowRangeTest, AdmitsExactlyTheRange) {
    const auto range = AddressRange::Parse(GetParam().range);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->Contains(Peer(GetParam().peer)), GetParam().admitted);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AllowRangeTest,
    ::testing::Values(
        RangeRow{"192.168.1.7", "192.168.1.7", true}, RangeRow{"192.168.1.7", "192.168.1.8", false},
        RangeRow{"10.0.0.0/8", "10.255.1.2", true}, RangeRow{"10.0.0.0/8", "11.0.0.1", false},
        RangeRow{"172.16.0.0/12", "172.31.255.255", true},
        RangeRow{"172.16.0.0/12", "172.32.0.0", false}, RangeRow{"0.0.0.0/0", "8.8.8.8", true},
        RangeRow{"0.0.0.0/0", "::1", false}, RangeRow{"127.0.0.0/8", "::ffff:127.0.0.1", true},
        RangeRow{"fe80::/10", "febf::1", true}, RangeRow{"fe80::/10", "fec0::1", false},
        RangeRow{"::1", "::1", true}, RangeRow{"::1", "127.0.0.1", false}));

TEST(ListenAddressText, PrintsTheBoundEndpoint) {
    const auto v6 = ParseListenAddress("[::1]:5001");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->family, AF_INET6);
    EXPECT_EQ(v6->port, 5001);
    sockaddr_storage ss = Peer("::1");
    reinterpret_cast<sockaddr_in6&>(ss).sin6_port = htons(5001);
    EXPECT_EQ(FormatEndpoint(ss), "[::1]:5001");
    ss = Peer("0.0.0.0");
    reinterpret_cast<sockaddr_in&>(ss).sin_port = htons(65535);
    EXPECT_EQ(FormatEndpoint(ss), "0.0.0.0:65535");
    for (const char* bad : {"[::1]5001", "1.2.3.4", "1.2.3.4:", "[1.2.3.4]:1", "1.2.3.4:-1",
                            "1.2.3:80", "[::1]:0x10"})
        EXPECT_FALSE(ParseListenAddress(bad)) << bad;
}

} // namespace
} // namespace vesmera
