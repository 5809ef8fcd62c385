#include "kugouapiservice.h"

// Kept apart so that tests, which build their own instance, need no production session.
KuGouAPIService *KuGouAPIService::shared()
{
    static KuGouAPIService *service = new KuGouAPIService(UrlSession::shared());
    return service;
}
