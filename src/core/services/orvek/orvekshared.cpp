#include "orvekapiservice.h"

// Kept apart so that tests, which build their own instance, need no production session.
OrvekAPIService *OrvekAPIService::shared()
{
    static OrvekAPIService *service = new OrvekAPIService(UrlSession::shared());
    return service;
}
