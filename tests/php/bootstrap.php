<?php
// Helpers of the PHP-level tests: the extension under test, php-cgi requests, php -S servers
// on free ports, and archive checks by unzip and Python's zipfile.
declare(strict_types=1);

namespace Vorlanth\Tests;

use RuntimeException;

if (!extension_loaded('vorlanth')) {
    throw new RuntimeException('run the tests with -d extension=build/vorlanth.so');
}

final class Env
{
    public static function sourceDir(): string
    {
        return dirname(__DIR__, 2);
    }

    // The extension file the tests load into every PHP they start.
    public static function extension(): string
    {
        $path = getenv('VORLANTH_EXTENSION');
        if ($path === false || !is_file($path)) {
            throw new RuntimeException('VORLANTH_EXTENSION must name build/vorlanth.so');
        }
        return $path;
    }

    public static function tool(string $name): string
    {
        $path = trim((string) shell_exec('command -v ' . escapeshellarg($name)));
        if ($path === '') {
            throw new RuntimeException("$name is missing: tools/install-deps installs it");
        }
        return $path;
    }

    // A new empty folder, removed when the process ends.
    public static function scratchDir(): string
    {
        $dir = sys_get_temp_dir() . '/vorlanth-php-' . bin2hex(random_bytes(6));
        mkdir($dir, 0700, true);
        register_shutdown_function(static fn () => exec('rm -rf ' . escapeshellarg($dir)));
        return $dir;
    }
}

// Runs a command without a shell; returns [exit status, stdout, stderr].
function run(array $command, ?string $input = null, ?array $env = null): array
{
    $process = proc_open($command, [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']],
                         $pipes, null, $env);
    if (!is_resource($process)) {
        throw new RuntimeException('cannot start ' . $command[0]);
    }
    fwrite($pipes[0], $input ?? '');
    fclose($pipes[0]);
    $out = stream_get_contents($pipes[1]);
    $err = stream_get_contents($pipes[2]);
    fclose($pipes[1]);
    fclose($pipes[2]);
    return [proc_close($process), $out, $err];
}

// A response as a web server receives it from PHP: status, headers by lower-case name (each a
// list of values), body.
final class HttpResponse
{
    public int $status = 200;
    public array $headers = [];
    public string $body = '';

    public function header(string $name): ?string
    {
        $values = $this->headers[strtolower($name)] ?? [];
        return $values === [] ? null : implode(', ', $values);
    }

    public static function parse(string $raw, string $separator): self
    {
        $response = new self();
        $end = strpos($raw, $separator . $separator);
        if ($end === false) {
            throw new RuntimeException("no header block in: " . substr($raw, 0, 200));
        }
        foreach (explode($separator, substr($raw, 0, $end)) as $line) {
            if (preg_match('~^HTTP/\S+ (\d+)~', $line, $m) || preg_match('~^Status: (\d+)~i', $line, $m)) {
                $response->status = (int) $m[1];
                continue;
            }
            [$name, $value] = array_map('trim', explode(':', $line, 2)) + [1 => ''];
            $response->headers[strtolower($name)][] = $value;
        }
        $response->body = substr($raw, $end + 2 * strlen($separator));
        return $response;
    }
}

// One request through php-cgi, as a CGI web server would run it.
final class Cgi
{
    public static function request(string $script, string $query = '', array $ini = [],
                                   array $env = []): HttpResponse
    {
        $command = [Env::tool('php-cgi'), '-n', '-d', 'extension=' . Env::extension()];
        foreach ($ini as $name => $value) {
            array_push($command, '-d', "$name=$value");
        }
        $env += [
            'REDIRECT_STATUS' => '1',
            'GATEWAY_INTERFACE' => 'CGI/1.1',
            'REQUEST_METHOD' => 'GET',
            'SCRIPT_FILENAME' => $script,
            'SCRIPT_NAME' => '/' . basename($script),
            'DOCUMENT_ROOT' => dirname($script),
            'QUERY_STRING' => $query,
            'PATH' => getenv('PATH'),
        ];
        [$status, $out, $err] = run($command, null, $env);
        if ($status !== 0) {
            throw new RuntimeException("php-cgi failed ($status): $err");
        }
        return HttpResponse::parse($out, "\r\n");
    }
}

// A web server on 127.0.0.1 on a port the system picks, stopped on destruction: PHP's built-in
// server over a folder, or the demo as examples/run-demo serves it. The server reports the port
// it holds in its log, so no port is freed and then taken again.
final class BuiltInServer
{
    public readonly int $port;
    public readonly string $log;
    private $process;

    public static function folder(string $docroot, array $ini = [], array $env = []): self
    {
        $command = [PHP_BINARY, '-n', '-d', 'extension=' . Env::extension()];
        foreach ($ini as $name => $value) {
            array_push($command, '-d', "$name=$value");
        }
        return new self(array_merge($command, ['-S', '127.0.0.1:0', '-t', $docroot]), $env);
    }

    // The demo with its own settings; VORLANTH_DEMO_FILES and VORLANTH_DEMO_DATA come in $env.
    public static function demo(array $env): self
    {
        return new self([Env::sourceDir() . '/examples/run-demo', '0'], $env);
    }

    private function __construct(array $command, array $env)
    {
        $this->log = Env::scratchDir() . '/server.log';
        $env += ['VORLANTH_EXTENSION' => Env::extension()] + getenv();
        $start = is_file($this->log) ? filesize($this->log) : 0;
        // Its own process group: PHP's server may fork workers, and stop() ends them all.
        $this->process = proc_open(array_merge([Env::tool('setsid')], $command),
            [0 => ['file', '/dev/null', 'r'],
            1 => ['file', $this->log, 'a'], 2 => ['file', $this->log, 'a']],
            $pipes, null, $env);
        $pattern = '~Development Server \(http://127\.0\.0\.1:(\d+)\) started~';
        while (is_resource($this->process) && proc_get_status($this->process)['running']) {
            if (preg_match($pattern, (string) substr($this->logText(), $start), $found)) {
                $this->port = (int) $found[1];
                return;
            }
            usleep(20000);
        }
        $this->stop();
        throw new RuntimeException('the server did not start: ' . $this->logText());
    }

    public function url(string $path): string
    {
        return "http://127.0.0.1:{$this->port}/" . ltrim($path, '/');
    }

    // The server's log so far.
    public function logText(): string
    {
        return (string) file_get_contents($this->log);
    }

    public function stop(): void
    {
        if (is_resource($this->process)) {
            posix_kill(-proc_get_status($this->process)['pid'], 15);  // SIGTERM
            proc_close($this->process);
        }
    }

    public function __destruct()
    {
        $this->stop();
    }

    // A port free a moment ago, for nginx, which cannot take port 0 and say which it got: it
    // fails to start when another process took the port meanwhile, and is then tried again.
    public static function freePort(): int
    {
        $socket = stream_socket_server('tcp://127.0.0.1:0');
        $name = stream_socket_get_name($socket, false);
        fclose($socket);
        return (int) substr($name, strrpos($name, ':') + 1);
    }
}

// A GET with curl: the response as received, headers and body apart.
function fetch(string $url, array $curlOptions = []): HttpResponse
{
    $dir = Env::scratchDir();
    [$status, , $err] = run(array_merge([Env::tool('curl'), '-s', '-S', '-D', "$dir/headers",
        '-o', "$dir/body"], $curlOptions, [$url]));
    if ($status !== 0) {
        throw new RuntimeException("curl $url failed: $err");
    }
    // After redirects (-L) the file holds one header block per response: the last one counts.
    $blocks = array_filter(explode("\r\n\r\n", file_get_contents("$dir/headers")));
    $response = HttpResponse::parse(end($blocks) . "\r\n\r\n", "\r\n");
    $response->body = file_get_contents("$dir/body");
    return $response;
}

// The entry names of an archive, after unzip -t and Python's zipfile have both accepted it.
function archiveNames(string $bytes): array
{
    $file = Env::scratchDir() . '/archive.zip';
    file_put_contents($file, $bytes);
    [$status, $out, $err] = run([Env::tool('unzip'), '-t', $file]);
    if ($status !== 0 || !str_contains($out, 'No errors detected')) {
        throw new RuntimeException("unzip -t refused the archive: $out $err");
    }
    [$status, $out, $err] = run([Env::tool('python3'),
        Env::sourceDir() . '/tests/common/zipcheck.py', $file]);
    if ($status !== 0) {
        throw new RuntimeException("Python's zipfile refused the archive: $err");
    }
    return array_map(static fn ($line) => explode("\t", $line)[0],
                     array_filter(explode("\n", $out)));
}
