#include "kuwoapiservice.h"

// Kept apart so that tests, which build their own instance, need no production session.
KuWoAPIService *KuWoAPIService::shared()
{
    static KuWoAPIService *service = new KuWoAPIService(UrlSession::shared());
    return service;
}
