-- End-to-end test through Neovim's own LSP client: headless Neovim loads the module of
-- editors/nvim, opens the q files of a small workspace and checks what a user would see.
--
--   nvim --headless --clean -c "luafile tests/editors/nvim_e2e.lua"
--
-- Environment: TARVIK_EXE (the server), TARVIK_SOURCE_DIR (the repository). Exits 0 when every
-- check passed, 1 otherwise. Every wait is on a condition with a time limit.
local exe = assert(os.getenv("TARVIK_EXE"), "TARVIK_EXE is not set")
local source_dir = assert(os.getenv("TARVIK_SOURCE_DIR"), "TARVIK_SOURCE_DIR is not set")
local timeout_ms = 20000 -- generous: the test build runs the server under sanitizers

local failures = {}
local function check(condition, message, detail)
  if not condition then
    table.insert(failures, message .. (detail ~= nil and (": " .. vim.inspect(detail)) or ""))
  end
  return condition
end

local function finish()
  if #failures == 0 then
    io.stdout:write("nvim e2e: all checks passed\n")
    io.stdout:flush()
    vim.cmd("qall!")
  else
    io.stderr:write("nvim e2e: " .. #failures .. " failed check(s)\n")
    for _, failure in ipairs(failures) do
      io.stderr:write("  - " .. failure .. "\n")
    end
    local log = vim.lsp.get_log_path()
    io.stderr:write("LSP log: " .. log .. "\n")
    vim.cmd("cquit 1")
  end
end

-- Any error inside the checks still ends Neovim, with the error reported.
local function run(body)
  local ok, err = xpcall(body, debug.traceback)
  if not ok then
    table.insert(failures, "error: " .. tostring(err))
  end
  finish()
end

run(function()
  -- A private copy of the workspace, with a CR LF twin of twin.q. Nothing is written back.
  local workspace = vim.fn.tempname()
  local fixture = source_dir .. "/tests/editors/workspace"
  for _, path in ipairs(vim.fn.globpath(fixture, "**/*", true, true)) do
    local target = workspace .. path:sub(#fixture + 1)
    if vim.fn.isdirectory(path) == 1 then
      vim.fn.mkdir(target, "p")
    else
      vim.fn.mkdir(vim.fn.fnamemodify(target, ":h"), "p")
      vim.fn.writefile(vim.fn.readfile(path, "b"), target, "b")
    end
  end
  -- A nearer .git than tarvik.toml: the root is still the folder of tarvik.toml.
  vim.fn.mkdir(workspace .. "/lib/.git", "p")
  local lf_lines = vim.fn.readfile(workspace .. "/twin.q")
  local crlf_lines = {}
  for _, line in ipairs(lf_lines) do
    table.insert(crlf_lines, line .. "\r")
  end
  table.insert(crlf_lines, "") -- binary writefile ends the last line only before an empty item
  vim.fn.mkdir(workspace .. "/crlf", "p")
  vim.fn.writefile(crlf_lines, workspace .. "/crlf/twin.q", "b")

  -- Record every publishDiagnostics, keyed by URI, before passing it on.
  local published = {}
  local default_handler = vim.lsp.handlers["textDocument/publishDiagnostics"]
  vim.lsp.handlers["textDocument/publishDiagnostics"] = function(err, result, ctx, config)
    published[result.uri] = (published[result.uri] or 0) + 1
    return default_handler(err, result, ctx, config)
  end

  vim.opt.runtimepath:prepend(source_dir .. "/editors/nvim")
  require("tarvik").setup({ cmd = { exe } })

  local function open(relative)
    vim.cmd("edit " .. vim.fn.fnameescape(workspace .. "/" .. relative))
    local bufnr = vim.api.nvim_get_current_buf()
    local uri = vim.uri_from_bufnr(bufnr)
    if not vim.wait(timeout_ms, function()
      return published[uri] ~= nil
    end, 10) then
      error("no diagnostics published for " .. relative .. " (did the server start?)")
    end
    return bufnr
  end

  local function request(bufnr, method, line, character, extra)
    local params = {
      textDocument = { uri = vim.uri_from_bufnr(bufnr) },
      position = { line = line, character = character },
    }
    for key, value in pairs(extra or {}) do
      params[key] = value
    end
    local responses = vim.lsp.buf_request_sync(bufnr, method, params, timeout_ms)
    for _, response in pairs(responses or {}) do
      check(response.err == nil, method .. " answered with an error", response.err)
      return response.result
    end
    check(false, method .. " got no answer")
  end

  local function lines_of(bufnr)
    return vim.api.nvim_buf_get_lines(bufnr, 0, -1, false)
  end

  -- Diagnostics as "line:col-line:col severity message", in buffer (byte) columns.
  local function diagnostics(bufnr)
    local out = {}
    for _, d in ipairs(vim.diagnostic.get(bufnr)) do
      table.insert(out, string.format("%d:%d-%d:%d %d %s", d.lnum, d.col, d.end_lnum, d.end_col,
        d.severity, d.message))
    end
    table.sort(out)
    return out
  end

  local function format(bufnr)
    vim.api.nvim_set_current_buf(bufnr)
    if vim.lsp.buf.format then
      vim.lsp.buf.format({ bufnr = bufnr, timeout_ms = timeout_ms })
    else
      vim.lsp.buf.formatting_sync(nil, timeout_ms)
    end
  end

  -- Filetype, root and client: a file in a subfolder belongs to the folder of tarvik.toml.
  local main = open("main.q")
  check(vim.bo[main].filetype == "q", "filetype of main.q", vim.bo[main].filetype)
  local stats = open("lib/stats.q")
  local clients = vim.lsp.buf_get_clients(stats)
  local ids = vim.tbl_keys(clients)
  check(#ids == 1, "one client on lib/stats.q", ids)
  check(#ids == 1 and clients[ids[1]].config.root_dir == workspace, "root directory",
    #ids == 1 and clients[ids[1]].config.root_dir)
  check(vim.tbl_keys(vim.lsp.buf_get_clients(main))[1] == ids[1], "one server for the workspace")
  check(vim.bo[stats].commentstring == "/ %s", "commentstring", vim.bo[stats].commentstring)
  check(vim.bo[stats].omnifunc == "v:lua.vim.lsp.omnifunc", "omnifunc", vim.bo[stats].omnifunc)
  local function dotted_words(bufnr)
    return vim.tbl_contains(vim.split(vim.bo[bufnr].iskeyword, ",", true), ".")
  end
  check(dotted_words(stats), "iskeyword holds .", vim.bo[stats].iskeyword)

  -- k files are k (not Neovim's default "kwt") and share the workspace's server.
  local vec = open("lib/vec.k")
  check(vim.bo[vec].filetype == "k", "filetype of lib/vec.k", vim.bo[vec].filetype)
  check(dotted_words(vec), "iskeyword holds . in k", vim.bo[vec].iskeyword)
  check(vim.tbl_keys(vim.lsp.buf_get_clients(vec))[1] == ids[1], "the k file uses the same server")

  -- A project with only .git is a root of its own, with its own server.
  local other = vim.fn.tempname()
  vim.fn.mkdir(other .. "/.git", "p")
  vim.fn.mkdir(other .. "/src", "p")
  vim.fn.writefile({ "a:1;" }, other .. "/src/other.q")
  vim.cmd("edit " .. vim.fn.fnameescape(other .. "/src/other.q"))
  local other_buf = vim.api.nvim_get_current_buf()
  check(vim.wait(timeout_ms, function()
    return published[vim.uri_from_bufnr(other_buf)] ~= nil
  end, 10), "no diagnostics published for other.q")
  local other_clients = vim.lsp.buf_get_clients(other_buf)
  local other_ids = vim.tbl_keys(other_clients)
  check(#other_ids == 1 and other_ids[1] ~= ids[1] and other_clients[other_ids[1]].config.root_dir == other,
    "a .git project gets its own server", #other_ids == 1 and other_clients[other_ids[1]].config.root_dir)

  -- Diagnostics at the right places.
  local errors = open("errors.q")
  check(vim.deep_equal(diagnostics(errors), {
    "1:2-1:14 1 Length mismatch: keys has 3 atoms, values has 2 atoms",
    "2:8-2:9 1 Unexpected use of ]",
  }), "diagnostics of errors.q", diagnostics(errors))
  check(#diagnostics(main) == 0, "main.q has no diagnostics", diagnostics(main))

  -- Hover on a built-in.
  local twin = open("twin.q")
  local hover = request(twin, "textDocument/hover", 2, 3)
  local hover_text = hover and hover.contents and (hover.contents.value or hover.contents) or ""
  check(type(hover_text) == "string" and hover_text:find("count", 1, true) ~= nil, "hover on count",
    hover)

  -- Definition in another file, followed by the client as a user's jump would.
  local definition = request(main, "textDocument/definition", 1, 4)
  local location = definition and (definition[1] or definition)
  check(location and location.uri == vim.uri_from_fname(workspace .. "/lib/stats.q"),
    "definition is in lib/stats.q", definition)
  if location and location.uri then
    vim.api.nvim_set_current_buf(main)
    vim.lsp.util.jump_to_location(location, "utf-16")
    check(vim.api.nvim_get_current_buf() == stats, "jump lands in lib/stats.q",
      vim.api.nvim_buf_get_name(0))
    check(vim.api.nvim_win_get_cursor(0)[1] == 2, "jump lands on line 2", vim.api.nvim_win_get_cursor(0))
  end

  -- Completion offers the globals of the workspace and the built-ins.
  local completion = request(main, "textDocument/completion", 2, 3)
  local labels = {}
  for _, item in ipairs(completion and (completion.items or completion) or {}) do
    labels[item.label] = true
  end
  check(labels[".stats.scale"] and labels[".stats.mean"], "completion offers .stats.*",
    vim.tbl_count(labels))
  local builtins = request(twin, "textDocument/completion", 2, 3)
  local has_count = false
  for _, item in ipairs(builtins and (builtins.items or builtins) or {}) do
    has_count = has_count or item.label == "count"
  end
  check(has_count, "completion offers count")

  -- Signature help after the first argument of a function defined in another file.
  local signature = request(main, "textDocument/signatureHelp", 2, 22)
  check(signature and signature.signatures and signature.signatures[1]
    and signature.signatures[1].label == "[v;factor]" and signature.activeParameter == 1,
    "signature help of .stats.scale", signature)

  -- A rename to a name that is no q name, is a built-in or is already taken is refused with a
  -- request error that says why (a plain new name keeps the namespace of the old one), and
  -- the client changes nothing.
  local before_refused = lines_of(main)
  for _, case in ipairs({
    { "1x", "'1x' is not a q name" },
    { "z z", "'z z' is not a q name" },
    { "count", "'count' is a reserved word or built-in of q" },
    { "scale", "'.stats.scale' is already defined in lib/stats.q" },
  }) do
    local responses = vim.lsp.buf_request_sync(main, "textDocument/rename", {
      textDocument = { uri = vim.uri_from_bufnr(main) },
      position = { line = 1, character = 4 },
      newName = case[1],
    }, timeout_ms)
    local err = nil
    for _, response in pairs(responses or {}) do
      err = response.err or response.error -- Neovim 0.7 calls it "error"
    end
    check(err and err.code == -32803 and err.message == case[2],
      "rename to '" .. case[1] .. "' refused with its reason", responses)
  end
  check(vim.deep_equal(lines_of(main), before_refused), "a refused rename changes nothing",
    lines_of(main))

  -- Rename through the client: both files change, the unopened one is loaded for the edit.
  vim.api.nvim_set_current_buf(main)
  vim.api.nvim_win_set_cursor(0, { 2, 4 })
  vim.lsp.buf.rename(".stats.avg")
  check(vim.wait(timeout_ms, function()
    return lines_of(main)[2] == "m:.stats.avg prices;"
        and lines_of(stats)[2] == ".stats.avg:{[xs] (sum xs)%count xs}"
  end, 10), "rename applied in main.q and lib/stats.q", { lines_of(main), lines_of(stats) })
  check(lines_of(main)[3] == "s:.stats.scale[prices;2];", "rename leaves other names alone",
    lines_of(main))

  -- Formatting is applied to the buffer, with the buffer's indentation width; a second run
  -- changes nothing.
  local fmt = open("fmt.q")
  vim.bo[fmt].shiftwidth = 4
  local before = lines_of(fmt)
  format(fmt)
  local after = lines_of(fmt)
  check(not vim.deep_equal(before, after), "formatting changed fmt.q", after)
  check(after[1] == "g: {[a]" and after[2] == "    b: a * 2;", "formatted fmt.q", after)
  format(fmt)
  check(vim.deep_equal(lines_of(fmt), after), "formatting twice is stable", lines_of(fmt))

  -- The CR LF twin behaves like its LF twin: same diagnostics, hover, formatting.
  local crlf = open("crlf/twin.q")
  check(vim.bo[crlf].fileformat == "dos", "crlf/twin.q is read as a CR LF file", vim.bo[crlf].fileformat)
  check(#diagnostics(twin) > 0, "twin.q has diagnostics")
  check(vim.deep_equal(diagnostics(crlf), diagnostics(twin)), "CR LF diagnostics as LF",
    { crlf = diagnostics(crlf), lf = diagnostics(twin) })
  check(vim.deep_equal(request(crlf, "textDocument/hover", 2, 3), hover), "CR LF hover as LF")
  vim.bo[twin].shiftwidth = 2
  vim.bo[crlf].shiftwidth = 2
  format(twin)
  format(crlf)
  check(vim.deep_equal(lines_of(crlf), lines_of(twin)), "CR LF formatting as LF",
    { crlf = lines_of(crlf), lf = lines_of(twin) })
  check(vim.bo[crlf].fileformat == "dos", "formatting keeps CR LF")
end)
