// ferncard-measure PROGRAM [ARGUMENT...]: runs PROGRAM to its end and prints
// "SECONDS PEAK_KIB STATUS" on standard output: its time from start to exit,
// its peak memory as the kernel counts it (ru_maxrss) and its wait status.
// Its output and errors go to /dev/null.
//
// The exchange benchmark measures whole processes through this small program
// rather than on its own: Linux counts into a child's peak memory the peak of
// the process that spawned it, and the benchmark's own is larger than what
// it measures.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ferncard-measure PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, status);
    return 0;
}
