/* Put in front of the C library with LD_PRELOAD: a name server that never
 * answers. Every look-up hangs for a minute, then fails as a lost answer
 * does, whatever the machine's resolver would say. */
#include <netdb.h>
#include <unistd.h>

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    (void)node;
    (void)service;
    (void)hints;
    *result = 0;
    sleep(60);
    return EAI_AGAIN;
}
