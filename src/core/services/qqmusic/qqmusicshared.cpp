#include "qqmusicapiservice.h"

// Kept apart so that tests, which build their own instance, need no production session.
QQMusicAPIService *QQMusicAPIService::shared()
{
    static QQMusicAPIService *service = new QQMusicAPIService(UrlSession::shared());
    return service;
}
