-- Neovim support for tarvik, the q and k language server.
--
--   require("tarvik").setup({ cmd = { "/path/to/tarvik" } })
--
-- setup() makes *.q files filetype "q" and *.k files filetype "k" (Neovim otherwise reads *.k
-- as "kwt"), and starts or reuses one server per project root for every q or k buffer. The root
-- is the nearest directory above the file holding tarvik.toml, else the nearest holding .git,
-- else the file's own directory. Works with Neovim 0.7 (vim.lsp.start_client) and later
-- (vim.lsp.start).
local M = {}

M.defaults = {
  -- The server command; "tarvik" is looked up on the PATH.
  cmd = { "tarvik" },
  filetypes = { "q", "k" },
  -- Tried in order: the first marker found upwards decides the root.
  root_markers = { "tarvik.toml", ".git" },
  -- Passed on to the client (handlers, capabilities, on_attach, ...).
  client = {},
  -- Colour q and k buffers with tree-sitter when a parser for them is installed (a
  -- parser/q.so and parser/k.so on the runtimepath, with queries/q and queries/k beside it).
  highlight = true,
}

M.options = vim.deepcopy(M.defaults)

-- Clients started through vim.lsp.start_client (Neovim 0.7), by root directory.
local clients_by_root = {}

local function directory_of(bufnr)
  local name = vim.api.nvim_buf_get_name(bufnr)
  if name == "" then
    return vim.fn.getcwd()
  end
  return vim.fn.fnamemodify(name, ":p:h")
end

-- The project root for a buffer: the directory holding the first marker found upwards.
function M.find_root(bufnr)
  local start = directory_of(bufnr or 0)
  for _, marker in ipairs(M.options.root_markers) do
    -- findfile/finddir with "dir;" search upwards from dir to the file system root.
    local found = vim.fn.findfile(marker, start .. ";")
    if found == "" then
      found = vim.fn.finddir(marker, start .. ";")
    end
    if found ~= "" then
      local root = vim.fn.fnamemodify(found, ":p:h"):gsub("/%.git$", "")
      return root
    end
  end
  return start
end

local function client_config(root)
  local config = vim.tbl_deep_extend("force", {}, M.options.client, {
    name = "tarvik",
    cmd = M.options.cmd,
    root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = root } },
  })
  return config
end

-- Starts the server for the buffer's root (or reuses the running one) and attaches the buffer.
-- Returns the client id, or nil when the server could not be started.
function M.start(bufnr)
  bufnr = (bufnr == nil or bufnr == 0) and vim.api.nvim_get_current_buf() or bufnr
  local root = M.find_root(bufnr)
  if vim.lsp.start then
    return vim.lsp.start(client_config(root), { bufnr = bufnr })
  end
  local id = clients_by_root[root]
  local client = id and vim.lsp.get_client_by_id(id)
  if not client or client.is_stopped() then
    id = vim.lsp.start_client(client_config(root))
    if not id then
      return nil
    end
    clients_by_root[root] = id
  end
  vim.lsp.buf_attach_client(bufnr, id)
  return id
end

-- Starts tree-sitter highlighting for the buffer if Neovim can load a parser for `lang`.
-- Returns whether it did.
function M.highlight(bufnr, lang)
  if not (vim.treesitter and vim.treesitter.start) then
    return false -- Neovim 0.7 has no vim.treesitter.start, and cannot load these parsers
  end
  if #vim.api.nvim_get_runtime_file("parser/" .. lang .. ".so", false) == 0 then
    return false
  end
  return (pcall(vim.treesitter.start, bufnr, lang))
end

function M.setup(opts)
  M.options = vim.tbl_deep_extend("force", vim.deepcopy(M.defaults), opts or {})
  local group = vim.api.nvim_create_augroup("tarvik", { clear = true })
  vim.api.nvim_create_autocmd({ "BufNewFile", "BufRead" }, {
    group = group,
    pattern = { "*.q", "*.k" },
    callback = function(args)
      local extension = vim.fn.fnamemodify(args.file, ":e")
      if vim.bo[args.buf].filetype ~= extension then
        vim.bo[args.buf].filetype = extension
      end
    end,
  })
  vim.api.nvim_create_autocmd("FileType", {
    group = group,
    pattern = M.options.filetypes,
    callback = function(args)
      -- q comments start with "/" after a blank.
      vim.bo[args.buf].commentstring = "/ %s"
      -- Completion with <C-x><C-o> (Neovim 0.7 does not set this on attach).
      vim.bo[args.buf].omnifunc = "v:lua.vim.lsp.omnifunc"
      -- q names hold dots (.lg.open): one word for motions, * and completion's idea of the word.
      local keyword = vim.bo[args.buf].iskeyword
      if not vim.tbl_contains(vim.split(keyword, ",", true), ".") then
        vim.bo[args.buf].iskeyword = keyword .. ",."
      end
      if M.options.highlight then
        M.highlight(args.buf, args.match)
      end
      M.start(args.buf)
    end,
  })
  -- Buffers opened before setup() ran.
  for _, bufnr in ipairs(vim.api.nvim_list_bufs()) do
    if vim.api.nvim_buf_is_loaded(bufnr) then
      local extension = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(bufnr), ":e")
      if extension == "q" or extension == "k" then
        vim.bo[bufnr].filetype = extension
      end
    end
  end
end

return M
