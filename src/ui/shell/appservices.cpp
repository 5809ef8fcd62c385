/*
 * Keeps one process-wide copy of the services, which instance() lends out by reference until
 * uninstall().
 */
#include "appservices.h"

#include <QtGlobal>

#include <optional>

namespace {
std::optional<AppServices> s_services;
}

const AppServices &AppServices::instance()
{
    if (!s_services)
        qFatal("AppServices::instance(): nothing installed (main.cpp or the test installs it first)");
    return *s_services;
}

void AppServices::install(const AppServices &services)
{
    s_services = services;
}

bool AppServices::isInstalled()
{
    return s_services.has_value();
}

void AppServices::uninstall()
{
    s_services.reset();
}

SourceManager *AppServices::sourceManager() const
{
    // makeSources runs again on each call, as its result is not stored here; with neither given,
    // the answer is null.
    return sources ? sources : makeSources ? makeSources() : nullptr;
}
