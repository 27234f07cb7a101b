/*
 * Wraps a callable as a job, logged as zk.lambda.job until renamed.
 */
#include <ZKFramework/Jobs/LambdaJob.h>

#include <utility>

namespace ZK {

_LambdaJob::_LambdaJob(Function function) : _function(std::move(function)), _name("zk.lambda.job") {}

} // namespace ZK
