// Whether this machine can hold a lab: tried for real in a namespace of its
// own, since only the kernel knows which of its parts are built in.
#include "nat_lab.h"

#include "netns_tools.h"

#include <unistd.h>

namespace {

std::string Probe()
{
    for (const char* program : {"ip", "nft", "iptables", "turnserver"})
        if (FindProgram(program).empty())
            return std::string(program) + " is not installed";
    if (access(NAT_LOSSY_WIRE, X_OK) != 0)
        return std::string("the wire program is not built: ") + NAT_LOSSY_WIRE;

    const std::string ns = "vknat" + std::to_string(getpid()) + "-probe";
    if (NamespaceExists(ns))
        RunCommand({"ip", "netns", "del", ns});
    std::string why = RunCommand({"ip", "netns", "add", ns});
    if (!why.empty())
        return why;
    why = RunCommand({"ip", "netns", "exec", ns, "nft", "-f", "-"},
                     "table ip nat {\n"
                     "  chain postrouting {\n"
                     "    type nat hook postrouting priority srcnat; policy accept;\n"
                     "    masquerade random\n"
                     "  }\n"
                     "}\n");
    if (why.empty())
        why = RunCommand({"ip", "netns", "exec", ns, "iptables", "-A", "FORWARD", "-p", "udp", "-j", "NFQUEUE",
                          "--queue-num", "0"});
    std::string removed = RunCommand({"ip", "netns", "del", ns});
    return why.empty() ? removed : why;
}

}  // namespace

std::string NatLab::Unavailable()
{
    static const std::string why = Probe();
    return why;
}
