Shader "__ClearColorWorkaround" {
 SubShader { ZWrite On Cull Off ZTest Always Fog { Mode Off } Pass { } }
}