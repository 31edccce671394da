-- wrk script: POSTs WRK_BODY (when set) and counts every reply that is not
-- a 200 whose body is exactly WRK_EXPECT; done() prints the count.
local expect = os.getenv("WRK_EXPECT")
local body = os.getenv("WRK_BODY")
local threads = {}
if body then
  wrk.method = "POST"
  wrk.body = body
  wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
end

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  bad = 0
  seen = 0
end

function response(status, headers, reply)
  seen = seen + 1
  if status ~= 200 or (expect and reply ~= expect) then
    bad = bad + 1
  end
end

function done(summary, latency, requests)
  local total_bad, total_seen = 0, 0
  for _, thread in ipairs(threads) do
    total_bad = total_bad + thread:get("bad")
    total_seen = total_seen + thread:get("seen")
  end
  io.write(string.format("checked %d replies, %d bad, %d socket errors\n", total_seen, total_bad,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status + summary.errors.timeout))
end
