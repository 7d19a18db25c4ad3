// What a bench against the router simulator opens with: a simulated machine
// of its own unless the caller named one, the application, its count
// argument and a first router that answers without touching the machine.
#pragma once

#include "sim/lib/RouterSim.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

struct SimBench
{
    SimBench(const char *name, int &argc, char **argv, int defaultCount)
        : app(argc, argv),
          count(argc > 1 ? std::max(1, atoi(argv[1])) : defaultCount),
          router(sim.addRouter({{"world", false}}))
    {
        if (router.isEmpty())
            cannotListen(name);
    }

    static void cannotListen(const char *name) { std::fprintf(stderr, "%s: the simulator cannot listen\n", name); }

    QString mac() const { return sim.router(router).value(QStringLiteral("mac")).toString(); }

    // Set before the application is made.
    struct Root
    {
        Root()
        {
            if (qEnvironmentVariableIsEmpty("ZAVMO_STANDIN_ROOT"))
                qputenv("ZAVMO_STANDIN_ROOT", dir.path().toUtf8());
        }
        QTemporaryDir dir;
    } root;
    QCoreApplication app;
    const int count;
    RouterSim sim;
    const QString router; // empty when the simulator cannot listen
};
