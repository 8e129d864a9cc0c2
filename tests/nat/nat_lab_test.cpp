// The lab behaves like the internet between two homes: what each NAT kind
// does to a player's public port, whether hole punching gets through, and
// that nothing of a lab outlives it.
#include "nat_lab.h"
#include "nat_test_udp.h"
#include "netns_tools.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

// One row per NAT kind under test for player A's router.
struct MappingRow {
    const char* name;
    NatKind kind;
    bool samePort;  // one public port for two destinations
};

// gtest prints a parameter through this overload, so a failing case names its row instead of
// dumping the struct's bytes.
void PrintTo(const MappingRow& row, std::ostream* out)
{
    *out << row.name;
}

class NatMapping : public testing::TestWithParam<MappingRow> {};

TEST_P(NatMapping, PublicPortPerDestinationFollowsTheNatKind)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    NatLabOptions options;
    options.natA = GetParam().kind;
    NatLab lab(options);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    Socket player(lab.UdpSocket(NatLab::PlayerA));
    Socket first(lab.UdpSocket(NatLab::Server));
    Socket second(lab.UdpSocket(NatLab::Server));
    ASSERT_TRUE(player.fd() >= 0 && first.fd() >= 0 && second.fd() >= 0);

    // The same player socket sends to two server sockets on different ports. An
    // endpoint-independent NAT reuses one mapping for both; a symmetric NAT makes one per
    // destination.
    auto one = SeenByServer(player.fd(), first.fd(), lab);
    auto two = SeenByServer(player.fd(), second.fd(), lab);
    ASSERT_TRUE(one && two);
    // Both servers see the NAT's public address, never the player's private one.
    EXPECT_EQ(one->address, lab.PublicAddress(NatLab::PlayerA));
    EXPECT_EQ(two->address, lab.PublicAddress(NatLab::PlayerA));
    EXPECT_EQ(one->port == two->port, GetParam().samePort) << "ports " << one->port << " and " << two->port;
}

INSTANTIATE_TEST_SUITE_P(Kinds, NatMapping,
                         testing::Values(MappingRow{"EndpointIndependent", NatKind::EndpointIndependent, true},
                                         MappingRow{"Symmetric", NatKind::Symmetric, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// getsThrough: whether each player hears the other after both send to the public endpoints the
// server saw.
struct PunchRow {
    const char* name;
    NatKind natA, natB;
    bool getsThrough;
};

// Printed by name, as for MappingRow.
void PrintTo(const PunchRow& row, std::ostream* out)
{
    *out << row.name;
}

class HolePunching : public testing::TestWithParam<PunchRow> {};

TEST_P(HolePunching, GetsThroughOnlyWhereBothNatsKeepTheirMapping)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    NatLabOptions options;
    options.natA = GetParam().natA;
    options.natB = GetParam().natB;
    NatLab lab(options);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    Socket a(lab.UdpSocket(NatLab::PlayerA));
    Socket b(lab.UdpSocket(NatLab::PlayerB));
    Socket server(lab.UdpSocket(NatLab::Server));
    ASSERT_TRUE(a.fd() >= 0 && b.fd() >= 0 && server.fd() >= 0);
    // Each side learns its public endpoint the way a player would, from what a server sees. Punch
    // then gets only those endpoints, never the private ones.
    auto publicA = SeenByServer(a.fd(), server.fd(), lab);
    auto publicB = SeenByServer(b.fd(), server.fd(), lab);
    ASSERT_TRUE(publicA && publicB);

    PunchResult punched = Punch(a.fd(), *publicA, b.fd(), *publicB, 8, std::chrono::milliseconds(200));
    if (GetParam().getsThrough) {
        EXPECT_GT(punched.aHeard, 0);
        EXPECT_GT(punched.bHeard, 0);
        EXPECT_FALSE(punched.strangers);
    } else {
        // With a symmetric NAT on either side, neither player may hear a single datagram.
        EXPECT_EQ(punched.aHeard, 0);
        EXPECT_EQ(punched.bHeard, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Nats, HolePunching,
                         testing::Values(PunchRow{"BothEndpointIndependent", NatKind::EndpointIndependent,
                                                  NatKind::EndpointIndependent, true},
                                         PunchRow{"BothSymmetric", NatKind::Symmetric, NatKind::Symmetric, false},
                                         PunchRow{"OneSymmetric", NatKind::EndpointIndependent, NatKind::Symmetric, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The namespaces `ip netns list` shows whose names begin with prefix.
std::vector<std::string> ListedNamespaces(const std::string& prefix)
{
    ProcessOptions options;
    // `ip netns list` may print " (id: N)" after a name; the substr below keeps only the name.
    options.args = {FindProgram("ip"), "netns", "list"};
    ProcessResult listed = RunProcess(options);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
    // function that returns a value.
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    std::vector<std::string> names;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            names.push_back(line.substr(0, line.find(' ')));
    return names;
}

// Every name of a lab starts like its internet router's, less the role.
std::string LabPrefix(const std::string& internet)
{
    // Keeps everything up to and including the last dash, so a-b-c gives a-b-.
    return internet.substr(0, internet.rfind('-') + 1);
}

// Alive and not a zombie.
bool Running(pid_t pid)
{
    // A process that is gone has no stat file, so stat stays empty and the check returns false.
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may contain spaces or ')', so the state letter is read two
    // characters after the last ')'.
    size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] != 'Z';
}

struct TeardownRow {
    const char* name;
    double loss;  // out of range: the wire refuses to start, and the lab stops half built
    bool builds;
};

// Printed by name, as for MappingRow.
void PrintTo(const TeardownRow& row, std::ostream* out)
{
    *out << row.name;
}

class NatLabTeardown : public testing::TestWithParam<TeardownRow> {};

TEST_P(NatLabTeardown, LeavesNoNamespaceAndNoProcess)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    NatLabOptions options;
    options.wire.loss = GetParam().loss;
    auto lab = std::make_unique<NatLab>(options);
    // A loss of 0 must give a built lab, and a loss of 2 must stop the build.
    ASSERT_EQ(lab->Ok(), GetParam().builds) << lab->Error();
    std::string prefix = LabPrefix(lab->Namespace(NatLab::Internet));
    // Both rows require at least four listed namespaces before teardown.
    EXPECT_GE(ListedNamespaces(prefix).size(), 4u);
    std::vector<pid_t> pids = lab->ProcessIds();
    if (GetParam().builds) {
        // Two services: the wire and coturn.
        EXPECT_EQ(pids.size(), 2u);
        for (pid_t pid : pids)
            EXPECT_EQ(kill(pid, 0), 0) << pid;
        // Close runs first, so the destructor that follows has to work on a lab that is already
        // closed.
        EXPECT_EQ(lab->Close(), "");
    } else {
        EXPECT_NE(lab->Error().find("nat_lossy_wire"), std::string::npos) << lab->Error();
    }
    // Destroying the lab must remove every namespace with the prefix and end each server, whether
    // or not Close ran.
    lab.reset();

    EXPECT_EQ(ListedNamespaces(prefix).size(), 0u);
    for (pid_t pid : pids) {
        // A process not yet reaped would still answer.
        errno = 0;
        EXPECT_EQ(kill(pid, 0), -1) << pid;
        EXPECT_EQ(errno, ESRCH) << pid;
    }
}

INSTANTIATE_TEST_SUITE_P(Labs, NatLabTeardown,
                         testing::Values(TeardownRow{"Built", 0, true}, TeardownRow{"HalfBuilt", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A test process that dies without its destructors: its servers die with it,
// and what it leaves (namespaces, a folder) keeps no later lab from building.
TEST(NatLabCrash, ServersDieWithTheProcessAndLeftoversHinderNoNewLab)
{
    if (auto why = NatLab::Unavailable(); !why.empty())
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    int report[2];
    // O_CLOEXEC keeps the write end out of any program the lab execs. If one held it open, the
    // parent's read would wait for that program instead of seeing end of file when the child
    // exits.
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t crashed = fork();
    ASSERT_GE(crashed, 0);
    if (crashed == 0) {
        close(report[0]);
        NatLab lab(NatLabOptions{});
        std::string line = lab.Namespace(NatLab::Internet) + " " + lab.LogFolder();
        for (pid_t pid : lab.ProcessIds()) {
            // Appended in two steps: GCC 12 at -O2 reads `" " + temporary` as an overlapping copy.
            line += ' ';
            line += std::to_string(pid);
        }
        ssize_t written = write(report[1], line.data(), line.size());
        // _exit skips every destructor, as a crash would, so the lab's namespaces and folder stay
        // behind. The status is 0 only if the lab built and the whole line was written.
        _exit(lab.Ok() && written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    // The parent must close its own copy of the write end, or read would never see end of file.
    close(report[1]);
    std::string line;
    char buffer[512];
    // Reads until end of file, until 30 s pass without data, or until the text reaches 4096 bytes.
    for (pollfd entry = {report[0], POLLIN, 0}; poll(&entry, 1, 30000) > 0 && line.size() < 4096;) {
        ssize_t got = read(report[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, static_cast<size_t>(got));
    }
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(crashed, &status, 0), crashed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lab in the crashed process: " << line;

    std::istringstream fields(line);
    std::string internet, folder;
    // The line holds the internet namespace, then the log folder, then each server pid.
    fields >> internet >> folder;
    std::vector<pid_t> pids;
    for (pid_t pid; fields >> pid;)
        pids.push_back(pid);
    EXPECT_EQ(pids.size(), 2u);
    for (pid_t pid : pids) {
        // Waits at most 200 × 10 ms, about 2 s, per server; a zombie counts as ended.
        for (int wait = 0; wait < 200 && Running(pid); ++wait)
            usleep(10000);
        EXPECT_FALSE(Running(pid)) << "server " << pid << " outlived its test";
    }
    std::vector<std::string> leftovers = ListedNamespaces(LabPrefix(internet));
    // No destructor ran, so the crashed lab's namespaces are still listed.
    EXPECT_GE(leftovers.size(), 4u);

    {
        // A new lab must build while those leftovers still exist.
        NatLab lab(NatLabOptions{});
        EXPECT_TRUE(lab.Ok()) << lab.Error();
    }
    // Removes what the crashed lab never cleaned up.
    for (const std::string& name : leftovers)
        EXPECT_EQ(RunCommand({"ip", "netns", "del", name}), "");
    std::error_code ignored;
    // Removal errors are ignored, because the folder's absence is not what this test checks.
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
