<?php
// The response members under php-cgi: headers, content type, body bytes and pieces, and what
// happens around them (earlier output, headers already sent, output compression).
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;

final class ResponseCgiTest extends TestCase
{
    private const PIECE = 102400;
    private const INI = ['output_buffering' => '4096', 'display_errors' => '1'];

    private static string $dir;
    private static string $page;

    public static function setUpBeforeClass(): void
    {
        self::$dir = Env::scratchDir();
        self::$page = __DIR__ . '/pages/stream.php';
        // Random bytes do not compress: the archive is a little over twice the piece size.
        file_put_contents(self::$dir . '/random.bin', random_bytes(2 * self::PIECE + 3000));
        file_put_contents(self::$dir . '/Grüße.txt', "hello\n");
    }

    private function stream(array $query, array $ini = [], array $env = []): HttpResponse
    {
        $query += ['files' => self::$dir . '/random.bin,' . self::$dir . '/Grüße.txt'];
        return Cgi::request(self::$page, http_build_query($query), $ini + self::INI, $env);
    }

    public function testStreamZipSendsDownloadHeadersAndAnArchiveInPiecesOfTheDesignSize(): void
    {
        $log = self::$dir . '/pieces-' . __FUNCTION__;
        $response = $this->stream(['name' => 'C:\\out\\my.zip', 'log' => $log]);

        $this->assertSame(200, $response->status);
        $this->assertSame('application/x-zip-compressed', $response->header('Content-Type'));
        $this->assertSame('inline; filename="my.zip"', $response->header('Content-Disposition'));
        $this->assertSame((string) strlen($response->body), $response->header('Content-Length'));
        $this->assertSame(['random.bin', 'Grüße.txt'], archiveNames($response->body));

        $pieces = array_map('intval', file($log, FILE_IGNORE_NEW_LINES));
        $this->assertSame([self::PIECE, self::PIECE, strlen($response->body) - 2 * self::PIECE],
                          $pieces);
    }

    public function testTheDownloadsHeadersReplaceThePagesOwnOfTheSameName(): void
    {
        // Two Content-Length or Content-Disposition headers would make browsers refuse it.
        $raw = $this->stream(['preset' => '1']);

        $this->assertSame('application/x-zip-compressed', $raw->header('Content-Type'));
        $this->assertSame(['inline; filename="archive.zip"'], $raw->headers['content-disposition']);
        $this->assertSame([(string) strlen($raw->body)], $raw->headers['content-length']);
        $this->assertSame('kept', $raw->header('X-Page'));
        $this->assertCount(2, archiveNames($raw->body));
    }

    public function testOutputLeftInTheBuffersGoesOutBeforeTheArchive(): void
    {
        $response = $this->stream(['before' => 'text first']);

        $this->assertStringStartsWith('text firstPK', $response->body);
        $archive = substr($response->body, strlen('text first'));
        $this->assertSame((string) strlen($archive), $response->header('Content-Length'));
        $this->assertCount(2, archiveNames($archive));
    }

    public function testHeadersAlreadySentFailWithAClearMessageAndNoWarningInTheBody(): void
    {
        $response = $this->stream(['before' => 'sent early', 'sent' => '1']);

        $this->assertStringNotContainsString('Warning', $response->body);
        $this->assertStringNotContainsString('PK', $response->body);
        $this->assertMatchesRegularExpression(
            '~^sent early\nERROR\|Vorlanth\\\\AutomationException\|-2147467259\|Cannot modify header information - headers already '
            . 'sent by \(output started at .*stream\.php:\d+\)\|Vorlanth\.MakeZip$~',
            $response->body);
        $this->assertNotSame('application/x-zip-compressed', $response->header('Content-Type'));
    }

    public function testAPhpExceptionRaisedDuringTheDownloadStopsItAndReachesTheScript(): void
    {
        // PHP passes the failed handler's data on and drops the handler; the exception stops
        // the member after its first piece and arrives as the script's own exception.
        $response = $this->stream(['handler' => 'throw']);

        $ending = "\nERROR|RuntimeException|0|the output handler refused|-\nSHUTDOWN";
        $this->assertStringEndsWith($ending, $response->body);
        $this->assertSame(self::PIECE, strlen($response->body) - strlen($ending));
    }

    public function testAnExitDuringTheDownloadEndsTheScriptCleanly(): void
    {
        $log = self::$dir . '/exit.log';
        $response = $this->stream(['handler' => 'exit'], ['log_errors' => '1', 'error_log' => $log]);

        $this->assertStringNotContainsString('ERROR|', $response->body);
        $this->assertStringEndsWith("\nSHUTDOWN", $response->body);
        $this->assertFileDoesNotExist($log, 'nothing was logged, no leak among it');
    }

    public function testOutputCompressionIsSwitchedOffForTheDownload(): void
    {
        $response = $this->stream([], ['zlib.output_compression' => 'On'],
                                  ['HTTP_ACCEPT_ENCODING' => 'gzip, deflate']);

        $this->assertNull($response->header('Content-Encoding'));
        $this->assertSame((string) strlen($response->body), $response->header('Content-Length'));
        $this->assertCount(2, archiveNames($response->body));
    }

    public function testStreamFileFlushesEveryPieceWhileAnOutputBufferIsActive(): void
    {
        $log = self::$dir . '/pieces-' . __FUNCTION__;
        $file = self::$dir . '/random.bin';
        $response = $this->stream(['file' => $file, 'log' => $log]);

        $this->assertSame('inline; filename="random.bin"', $response->header('Content-Disposition'));
        $this->assertSame((string) filesize($file), $response->header('Content-Length'));
        $this->assertSame(file_get_contents($file), $response->body);
        $pieces = array_map('intval', file($log, FILE_IGNORE_NEW_LINES));
        $this->assertSame([self::PIECE, self::PIECE, filesize($file) - 2 * self::PIECE], $pieces);
    }

    public function testWithoutOutputBufferingStreamFileWritesStraightThrough(): void
    {
        $file = self::$dir . '/random.bin';
        $response = $this->stream(['file' => $file], ['output_buffering' => '0']);

        $this->assertSame((string) filesize($file), $response->header('Content-Length'));
        $this->assertSame(file_get_contents($file), $response->body);
    }

    public function testAnEmptyArchiveIsOneEndRecord(): void
    {
        $response = $this->stream(['files' => '', 'name' => 'empty.zip']);

        $this->assertSame('22', $response->header('Content-Length'));
        $this->assertSame("PK\x05\x06", substr($response->body, 0, 4));
    }

    public function testTheCommandLineHasNoResponseButEverythingElseWorks(): void
    {
        $zip = \Vorlanth\CreateObject('Vorlanth.MakeZip');
        $zip->ZipAdd(self::$dir . '/Grüße.txt');
        try {
            $zip->StreamZip('a.zip');
            $this->fail('StreamZip worked without a web request');
        } catch (\Vorlanth\AutomationException $e) {
            $this->assertSame('No Response object: this call needs a web request',
                              $e->getMessage());
            $this->assertSame(-2147418113, $e->getCode());
        }
        $this->assertSame(['Grüße.txt'], archiveNames($zip->ZipData));
    }
}
