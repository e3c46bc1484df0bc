#include "MzErrorCode.h"

const QMap<int, QPair<QString, QString>> errorCodeMap = {
    {501, {QStringLiteral("request parameter error"), QStringLiteral("请求参数错误")}},
    {502, {QStringLiteral("parse upload file error"), QStringLiteral("解析上传文件失败")}},
    {504, {QStringLiteral("open input file error"), QStringLiteral("打开上传文件失败")}},
    {508, {QStringLiteral("write database error"), QStringLiteral("写入数据库记录失败")}},
    {509, {QStringLiteral("query database error"), QStringLiteral("查询数据库失败")}},
    {404, {QStringLiteral("data not found"), QStringLiteral("未找到资源")}},
    {400, {QStringLiteral("request parameter error"), QStringLiteral("请求参数或内容错误")}},
    {405, {QStringLiteral("download data not found"), QStringLiteral("未找到下载资源")}},
    {500, {QStringLiteral("server inside error"), QStringLiteral("服务内部错误")}},
    {1000, {QStringLiteral("unknown error"), QStringLiteral("未知错误")}},
    {1001, {QStringLiteral("device request failed"), QStringLiteral("获取设备负载请求失败")}},
    {1002, {QStringLiteral("compress failed"), QStringLiteral("压缩失败")}},
    {1003, {QStringLiteral("compress request failed"), QStringLiteral("压缩请求失败")}},
    {1004, {QStringLiteral("request timeout"), QStringLiteral("请求超时")}},
    {1005, {QStringLiteral("device disconnect"), QStringLiteral("设备断开")}},
    {1006, {QStringLiteral("device remove"), QStringLiteral("设备被移除")}},
    {1007, {QStringLiteral("device invalid"), QStringLiteral("无可用设备")}},
    {1008, {QStringLiteral("close client"), QStringLiteral("客户端关闭")}},
    {1009, {QStringLiteral("multiple less one"), QStringLiteral("压缩倍数过低，请调整参数重试")}},
    {1010, {QStringLiteral("save to disk failed"), QStringLiteral("保存压缩图片失败")}},
    {1011, {QStringLiteral("download image failed"), QStringLiteral("下载压缩图片失败")}},
    {1012, {QStringLiteral("task not exists"), QStringLiteral("压缩任务不存在")}},
    {1013, {QStringLiteral("photo deleted"), QStringLiteral("图片被删除")}},
    {1014, {QStringLiteral("photo not exists"), QStringLiteral("原文件不存在")}},
    {1015, {QStringLiteral("picture not supported"), QStringLiteral("原文件不是支持的图片")}},
    {1016, {QStringLiteral("picture too large"), QStringLiteral("图片尺寸超出上限")}},
};

QString getErrorMessage(int &code)
{
    auto it = errorCodeMap.constFind(code);
    if (it == errorCodeMap.constEnd()) {
        code = MzErrorUnknown;
        it = errorCodeMap.constFind(code);
    }
    return it->second;
}
